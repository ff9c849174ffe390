// Where the X11 backend's screen context reads the screen: one table of capture routes, the X
// root first, then the Wayland compositor's routes for the window shown through XWayland,
// whose root holds only X11 windows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::x11 {

// The box's text for the routes that were tried, each with why it did not serve.
std::string NoCaptureRouteText(const std::vector<std::string>& reasons);

// The routes' openers, each in a file of its own (a Wayland route's built only with it): the
// route's source, or null with why it does not serve in *why_not.
std::unique_ptr<detail::ScreenSource> OpenRootRoute(std::string* why_not);
std::unique_ptr<detail::ScreenSource> OpenScreencopyRoute(std::string* why_not);
std::unique_ptr<detail::ScreenSource> OpenPortalRoute(std::string* why_not);

}  // namespace platform::x11
