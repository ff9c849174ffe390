// The X11 backend's screen source: the first route of the table that serves, tried in order;
// the plain background with one box saying why when none does. A Wayland route this program
// is built without has no row: CMake defines each row's flag for this file alone
// (route_table.cmake).
// Does not: retry a route later in the run.
#include <initializer_list>

#include "platform/x11/route_frame_screen_source.h"
#include "platform/x11/route_table.h"

namespace platform::x11 {

namespace {

// A route's opener: its source, or null with why it does not serve in *why_not.
using OpenRoute = std::unique_ptr<detail::ScreenSource> (*)(std::string* why_not);

const std::initializer_list<OpenRoute> kRoutes = {
    OpenRootRoute,  // an X server of its own: the root window holds every window
#if defined(ORVEL_SCREENCOPY)
    OpenScreencopyRoute,  // wlroots compositors: the compositor copies the screen, no prompt
#endif
#if defined(ORVEL_PORTAL)
    OpenPortalRoute,  // GNOME, KDE Plasma: the desktop asks the user which monitor to share
#endif
};

}  // namespace

std::string NoCaptureRouteText(const std::vector<std::string>& reasons) {
  std::string text = "The screen cannot be captured on this Wayland desktop: ";
  for (size_t i = 0; i < reasons.size(); ++i) text += (i ? "; " : "") + reasons[i];
  return text + ". The window shows a plain background instead.";
}

}  // namespace platform::x11

namespace platform::detail {

std::unique_ptr<ScreenSource> OpenScreenSource() {
  std::vector<std::string> reasons;
  for (const x11::OpenRoute open : x11::kRoutes) {
    std::string why_not;
    if (auto source = open(&why_not)) return source;
    reasons.push_back(why_not);
  }
  if (x11::kRoutes.size() == 1) reasons.push_back("this build of the program has no Wayland support");
  ShowMessageBox(x11::NoCaptureRouteText(reasons), Application ? Application->Title() : std::string(), -1, -1);
  return std::make_unique<x11::PlainScreenSource>();
}

}  // namespace platform::detail
