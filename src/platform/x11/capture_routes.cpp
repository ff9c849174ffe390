// The capture routes of a Wayland session behind the X11 backend's screen context, tried in
// the table's order; the plain background with one box saying why when none serves. A route
// this program is built without has no row: CMake defines each row's flag for this file alone
// (capture_routes.cmake).
// Does not: retry a route later in the run.
#include <initializer_list>

#include "platform/x11/capture_routes.h"
#include "platform/x11/frame_screen_source.h"

namespace platform::x11 {

namespace {

// A route's opener: its source, or null with why it does not serve in *why_not.
using OpenRoute = std::unique_ptr<detail::ScreenSource> (*)(std::string* why_not);

const std::initializer_list<OpenRoute> kRoutes = {
#if defined(ORVEL_SCREENCOPY)
    OpenScreencopyRoute,  // wlroots compositors: the compositor copies the screen, no prompt
#endif
#if defined(ORVEL_PORTAL)
    OpenPortalRoute,  // GNOME, KDE Plasma: the desktop asks the user which monitor to share
#endif
};

}  // namespace

std::unique_ptr<detail::ScreenSource> OpenWaylandScreenSource() {
  std::vector<std::string> reasons;
  for (const OpenRoute open : kRoutes) {
    std::string why_not;
    if (auto source = open(&why_not)) return source;
    reasons.push_back(why_not);
  }
  if (reasons.empty()) reasons.push_back("this build of the program has no Wayland support");
  detail::ShowMessageBox(NoCaptureRouteText(reasons),
                         Application ? Application->Title() : std::string(), -1, -1);
  return std::make_unique<PlainScreenSource>();
}

}  // namespace platform::x11
