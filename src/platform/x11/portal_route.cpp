// The ScreenCast portal route (GNOME, KDE Plasma): the desktop asks the user which monitor to
// share; a refusal, or a failure later, reaches the box through the source's Error().
#include "platform/capture/portal/portal_source.h"
#include "platform/x11/capture_routes.h"
#include "platform/x11/frame_screen_source.h"

namespace platform::x11 {

std::unique_ptr<detail::ScreenSource> OpenPortalRoute(std::string* why_not) {
  if (!portal::ScreenCastPortal::Offered(why_not)) return nullptr;
  return std::make_unique<FrameScreenSource>(std::make_unique<portal::PortalSource>());
}

}  // namespace platform::x11
