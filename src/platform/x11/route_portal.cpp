// The ScreenCast portal route (GNOME, KDE Plasma): the desktop asks the user which monitor to
// share, its dialog above our window, and remembers the choice for the next start; a
// refusal, or a failure later, reaches the box through the source's Error().
#include <cstdio>

#include "platform/capture/portal/portal_source.h"
#include "platform/capture/portal/restore_token.h"
#include "platform/x11/route_frame_screen_source.h"
#include "platform/x11/route_table.h"
#include "platform/x11/window_form.h"

namespace platform::x11 {

namespace {

// The main window as the portal names an X11 parent, so the desktop puts its share dialog
// above it; "" before the window exists.
std::string PortalParentWindow() {
  TForm* main = Application ? Application->MainForm() : nullptr;
  const Window window = main ? ImplOf(main)->window : None;
  if (window == None) return "";
  char id[32];
  std::snprintf(id, sizeof id, "x11:%lx", static_cast<unsigned long>(window));
  return id;
}

}  // namespace

std::unique_ptr<detail::ScreenSource> OpenPortalRoute(std::string* why_not) {
  if (!portal::ScreenCastPortal::Offered(why_not)) return nullptr;
  portal::PortalOptions options;
  options.parent_window = PortalParentWindow;
  options.token_path = portal::RestoreTokenFile::DefaultPath();
  auto portal = std::make_unique<portal::PortalSource>(std::move(options));
  portal::PortalSource* frames = portal.get();
  return std::make_unique<FrameScreenSource>(
      std::move(portal), [frames](int width, int height) { frames->SetCaptureSize(width, height); },
      SharePromptChanged);
}

}  // namespace platform::x11
