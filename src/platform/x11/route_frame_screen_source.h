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
#include "platform/posix/timer_registry.h"
#include "platform/x11/picture_frame_shm.h"
#include "platform/x11/picture_screen_copy.h"

namespace platform::x11 {

// Fills width x height at (x, y) of dest with the button face colour; false when dest has no
// pixels.
bool FillPlain(HDC dest, int x, int y, int width, int height);

// A FrameSource behind the screen context. Its descriptors are watched by the main loop; a
// copy puts the asked rectangle of the newest complete frame into dest through shared memory
// (picture_frame_shm.h; XPutImage where the server takes none) and returns at once. A copy of the
// frame the picture already holds is skipped, and the picture's content left as it was, so
// the stretch after it is skipped too. Before the first frame, and where the frame does not
// reach, the picture is the plain background. When the source fails for good, the next copy
// raises its reason as platform::Exception (once), and the picture stays plain from then on.
// The tick that copies is the one clock, and it follows the frames: a new frame brings the
// tick forward to its arrival, as long as the draws keep the tick's pace on average (one an
// interval, one at most ahead of it), so a frame that came late is still drawn before the
// next one overtakes it, and a screen that changes faster is still drawn 25 times a second.
// A tick that finds no new frame lets its timer rest until one comes: a still screen wakes
// the program for nothing.
class FrameScreenSource final : public detail::ScreenSource {
 public:
  // want_extent, when given, hears each new extent the copies reach (src_x + width,
  // src_y + height), so the source can size its frames to what is read; prompt_changed
  // hears when the source starts or stops awaiting the user (FrameSource::AwaitingUser).
  explicit FrameScreenSource(std::unique_ptr<FrameSource> frames,
                             std::function<void(int, int)> want_extent = {},
                             std::function<void(bool)> prompt_changed = {});
  ~FrameScreenSource() override;
  FrameScreenSource(const FrameScreenSource&) = delete;
  FrameScreenSource& operator=(const FrameScreenSource&) = delete;

  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override;

  // Frames whose pixels went through the connection (XPutImage), for the tests.
  int FramesSent() const { return frames_sent_; }
  // Frames put through shared memory.
  int FramesShared() const { return frames_shared_; }

 private:
  // What a copy put into a picture: the same again would give the same pixels.
  struct Put {
    const PictureContent* content = nullptr;
    std::uint64_t version = 0;  // the picture's, right after the put
    std::uint64_t serial = 0;   // the frame's
    int x = 0, y = 0, width = 0, height = 0, src_x = 0, src_y = 0;
    bool failed = false;
    bool operator==(const Put&) const = default;
  };
  bool Copy(HDC dest, int x, int y, int width, int height, int src_x, int src_y);

  void Unwatch();
  // Brings the copying tick forward to a new frame's arrival, or to when the pace allows.
  void FollowArrival();
  // An image header over the frame's own pixels (it never owns them).
  XImage* ImageOver(const FrameView& frame);

  std::unique_ptr<FrameSource> frames_;
  std::function<void(int, int)> want_extent_;
  std::function<void(bool)> prompt_changed_;
  std::vector<int> watched_;
  int extent_w_ = -1, extent_h_ = -1;
  XImage* image_ = nullptr;
  FrameShm shm_;
  Put last_put_;
  posix::TimerId clock_ = 0;  // the timer whose tick copies
  // When the draws would be back on the tick's pace (one an interval), had they drawn no
  // earlier than it: a draw may come at most one interval before this.
  std::int64_t paced_ms_ = 0;
  std::uint64_t followed_serial_ = 0;  // the newest frame the tick was brought forward for
  int frames_sent_ = 0, frames_shared_ = 0;
  bool failure_reported_ = false;
  bool awaiting_user_ = false;  // the source's desktop asks the user, as last told the form
};

// The source of a desktop with no capture route: every copy is the plain background.
class PlainScreenSource final : public detail::ScreenSource {
 public:
  bool CopyTo(HDC dest, int x, int y, int width, int height, int, int) override;
};

}  // namespace platform::x11
