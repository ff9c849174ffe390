// The screen as a source on X: the root window from the primary display's top-left corner,
// copied server-side into the capture picture with XCopyArea (windows on it included), and
// the factory that picks a source: on a Wayland session the compositor's screen
// (wayland_routes.h), since XWayland's root holds only X11 windows and would mirror black.
// The corner is looked up at each copy (Primary() re-reads it when the layout changes), so
// the capture follows the primary display within a second.
#include <cstdlib>

#include "platform/backend.h"
#include "platform/x11/canvas_impl.h"
#include "platform/x11/connection.h"
#include "platform/x11/monitors.h"
#include "platform/x11/wayland_routes.h"

namespace platform::x11 {

namespace {

class RootScreenSource final : public detail::ScreenSource {
 public:
  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override {
    const Drawable target = DrawableOf(dest);
    if (target == None || width <= 0 || height <= 0) return false;
    const ScreenRect& primary = Primary();
    const detail::ScreenOrigin origin{primary.x, primary.y};
    XCopyArea(Dpy(), Root(), target, CopyGC(), src_x + origin.x, src_y + origin.y,
              static_cast<unsigned>(width), static_cast<unsigned>(height), x, y);
    return true;
  }
};

}  // namespace

bool OnWaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return display && *display;
}

std::string NoCaptureRouteText(const std::vector<std::string>& reasons) {
  std::string text = "The screen cannot be captured on this Wayland desktop: ";
  for (size_t i = 0; i < reasons.size(); ++i) text += (i ? "; " : "") + reasons[i];
  return text + ". The window shows a plain background instead.";
}

}  // namespace platform::x11

namespace platform::detail {

std::unique_ptr<ScreenSource> OpenScreenSource() {
  if (x11::OnWaylandSession()) return x11::OpenWaylandScreenSource();
  return std::make_unique<x11::RootScreenSource>();
}

}  // namespace platform::detail
