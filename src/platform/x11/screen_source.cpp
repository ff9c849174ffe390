// The screen as a source on X: the root window, copied server-side into the capture picture
// with XCopyArea (windows on it included), and the factory that picks a source.
// Does not: look up the primary monitor (the origin is the root's top-left) or deliver frames
// into client memory; a source that does plugs into OpenScreenSource (see backend.h).
#include "platform/backend.h"
#include "platform/x11/canvas_impl.h"
#include "platform/x11/connection.h"

namespace platform::x11 {

namespace {

class RootScreenSource final : public detail::ScreenSource {
 public:
  explicit RootScreenSource(detail::ScreenOrigin origin) : origin_(origin) {}

  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override {
    const Drawable target = DrawableOf(dest);
    if (target == None || width <= 0 || height <= 0) return false;
    XCopyArea(Dpy(), Root(), target, CopyGC(), src_x + origin_.x, src_y + origin_.y,
              static_cast<unsigned>(width), static_cast<unsigned>(height), x, y);
    return true;
  }

 private:
  detail::ScreenOrigin origin_;
};

}  // namespace

}  // namespace platform::x11

namespace platform::detail {

std::unique_ptr<ScreenSource> OpenScreenSource() {
  // Another source (a compositor's screencopy, a PipeWire stream, the primary monitor's
  // origin from RandR) is one more branch here, before the root.
  return std::make_unique<x11::RootScreenSource>(ScreenOrigin{});
}

}  // namespace platform::detail
