// The X root as a capture route, the first row of the table (route_table.cpp): the root
// window from the primary display's top-left corner, copied server-side into the capture
// picture with XCopyArea (windows on it included). Passed over on XWayland, whose root holds
// only X11 windows and would mirror black: the compositor's routes read its screen. The
// corner is looked up at each copy (Primary() re-reads it when the layout changes), so the
// capture follows the primary display within a second; what lies past the root's edge is
// black.
// A copy into a picture that already holds the same area, with nothing drawn inside it since
// (DAMAGE), is skipped; a copy of a whole picture is owed, not made, so that the stretch which
// reads it next can read the screen itself (picture_graphics.cpp), and any other reader has it
// made.
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_monitors.h"
#include "platform/x11/picture_canvas.h"
#include "platform/x11/route_root_screen.h"
#include "platform/x11/route_table.h"

namespace platform::x11 {

namespace {

class RootScreenSource final : public detail::ScreenSource {
 public:
  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override {
    const Drawable target = DrawableOf(dest);
    if (target == None || width <= 0 || height <= 0) return false;
    PictureContent* content = dest->canvas->content();
    RootScreen& root = RootScreen::Get();
    const ScreenRect& primary = Primary();
    ScreenCopy copy{&root, {src_x + primary.x, src_y + primary.y, width, height}, x, y, 0, false};
    if (!content || !root.Watching()) return CopyNow(target, copy, content);
    if (content->Holds(copy) && !root.ChangedSince(copy.area, content->copy.stamp)) {
      root.RestTick();  // nothing to copy until the screen is drawn on
      return true;  // the picture holds these pixels already, or they are owed to it
    }
    const TRect bounds = dest->canvas->Bounds();
    const bool whole = x == 0 && y == 0 && width == bounds.Width() && height == bounds.Height();
    copy.stamp = root.Now();  // ChangedSince took what had arrived: later drawing is after it
    if (!whole || !root.Contains(copy.area) || !root.Deferring()) return CopyNow(target, copy, content);
    content->Owe(copy);
    return true;
  }

 private:
  bool CopyNow(Drawable target, const ScreenCopy& copy, PictureContent* content) {
    if (content) content->MakeOwedCopy(target);  // the rest of the picture keeps its copy
    if (!RootScreen::Get().Contains(copy.area)) {
      // A copy leaves what lies past the root's edge untouched: black there, as at a fresh
      // start, not the pixels of an earlier layout.
      XSetForeground(Dpy(), CopyGC(), BlackPixel(Dpy(), ScreenNumber()));
      XFillRectangle(Dpy(), target, CopyGC(), copy.x, copy.y, static_cast<unsigned>(copy.area.width),
                     static_cast<unsigned>(copy.area.height));
    }
    XCopyArea(Dpy(), Root(), target, CopyGC(), copy.area.x, copy.area.y,
              static_cast<unsigned>(copy.area.width), static_cast<unsigned>(copy.area.height),
              copy.x, copy.y);
    if (content) content->Copied(copy);
    return true;
  }
};

// XWayland, by what the server announces; ORVEL_TEST_XWAYLAND=1 lets a test's Xvfb stand in.
bool OnXWayland() {
  const char* stand_in = std::getenv("ORVEL_TEST_XWAYLAND");
  return (stand_in && !std::strcmp(stand_in, "1")) || IsXWayland(Dpy(), Root());
}

}  // namespace

std::unique_ptr<detail::ScreenSource> OpenRootRoute(std::string* why_not) {
  if (!OnXWayland()) return std::make_unique<RootScreenSource>();
  *why_not = "the X server is XWayland, whose root window holds only the X11 windows";
  return nullptr;
}

}  // namespace platform::x11
