// Screen sources on X for desktops whose screen the X server does not hold (Wayland): frames
// that arrive on their own, put into the capture picture from client memory, and the plain
// background shown when there is no way to read the screen.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/backend.h"
#include "platform/capture/frame_source.h"

namespace platform::x11 {

// Fills width x height at (x, y) of dest with the button face colour; false when dest has no
// pixels.
bool FillPlain(HDC dest, int x, int y, int width, int height);

// A FrameSource behind the screen context. Its descriptors are watched by the main loop; a
// copy puts the asked rectangle of the newest complete frame into dest with XPutImage and
// returns at once. Before the first frame, and where the frame does not reach, the picture
// is the plain background. When the source fails for good, the next copy raises its reason
// as platform::Exception (once), and the picture stays plain from then on.
class FrameScreenSource final : public detail::ScreenSource {
 public:
  // want_extent, when given, hears each new extent the copies reach (src_x + width,
  // src_y + height), so the source can size its frames to what is read.
  explicit FrameScreenSource(std::unique_ptr<FrameSource> frames,
                             std::function<void(int, int)> want_extent = {});
  ~FrameScreenSource() override;
  FrameScreenSource(const FrameScreenSource&) = delete;
  FrameScreenSource& operator=(const FrameScreenSource&) = delete;

  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override;

 private:
  void Unwatch();
  // An image header over the frame's own pixels (it never owns them).
  XImage* ImageOver(const FrameView& frame);

  std::unique_ptr<FrameSource> frames_;
  std::function<void(int, int)> want_extent_;
  std::vector<int> watched_;
  int extent_w_ = -1, extent_h_ = -1;
  XImage* image_ = nullptr;
  bool failure_reported_ = false;
  bool awaiting_user_ = false;  // the source's desktop asks the user, as last told the form
};

// The source of a desktop with no capture route: every copy is the plain background.
class PlainScreenSource final : public detail::ScreenSource {
 public:
  bool CopyTo(HDC dest, int x, int y, int width, int height, int, int) override {
    return FillPlain(dest, x, y, width, height);
  }
};

}  // namespace platform::x11
