// The capture routes of a Wayland session, for the X11 window shown through XWayland: the
// X server there holds only X11 windows, so the screen is read from the compositor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::x11 {

// A Wayland session: WAYLAND_DISPLAY is set, as the desktop sets it for its programs.
bool OnWaylandSession();

// The first route of the table that serves (wlroots screencopy, then the ScreenCast portal,
// of those built); when none does, one box says why and the source is the plain background.
std::unique_ptr<detail::ScreenSource> OpenWaylandScreenSource();

// The box's text for the routes that were tried, each with why it did not serve.
std::string NoCaptureRouteText(const std::vector<std::string>& reasons);

// The routes' openers, each in a file built only with its route: the route's source, or
// null with why it does not serve in *why_not.
std::unique_ptr<detail::ScreenSource> OpenScreencopyRoute(std::string* why_not);
std::unique_ptr<detail::ScreenSource> OpenPortalRoute(std::string* why_not);

}  // namespace platform::x11
