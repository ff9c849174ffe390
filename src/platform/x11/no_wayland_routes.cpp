// The capture routes of a build without Wayland support (ORVEL_WAYLAND off): a Wayland
// session gets the box and the plain background, never XWayland's black root.
#include "platform/x11/frame_screen_source.h"
#include "platform/x11/wayland_routes.h"

namespace platform::x11 {

std::unique_ptr<detail::ScreenSource> OpenWaylandScreenSource() {
  detail::ShowMessageBox(NoCaptureRouteText({"this build of the program has no Wayland support"}),
                         Application ? Application->Title() : std::string(), -1, -1);
  return std::make_unique<PlainScreenSource>();
}

}  // namespace platform::x11
