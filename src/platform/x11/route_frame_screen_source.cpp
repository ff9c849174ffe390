// Frames into the capture picture: through shared memory (picture_frame_shm.h), or where the server
// takes none, XPutImage of the asked rectangle from an image header laid over the frame's
// pixels. The plain background is one XFillRectangle in the button face colour. A copy that
// would put what the picture already holds (the same frame, rectangle and picture version)
// sends nothing and leaves the picture's version, so a still screen costs no request.
// Does not: convert for screens of other depths than 24 and 32 bits (it copies nothing there).
#include "platform/x11/route_frame_screen_source.h"

#include <algorithm>
#include <bit>

#include "platform/backend.h"
#include "platform/system.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/picture_canvas.h"
#include "platform/x11/window_text.h"

namespace platform::x11 {

namespace {

GC g_plain_gc = nullptr;

void FreePlainGC() {
  if (g_plain_gc) XFreeGC(Dpy(), g_plain_gc);
  g_plain_gc = nullptr;
}

GC PlainGC() {
  if (!g_plain_gc) {
    XGCValues values{};
    values.foreground = PixelOf(SystemColorRgb(TColor::clBtnFace));
    g_plain_gc = XCreateGC(Dpy(), Root(), GCForeground, &values);
    BeforeDisplayCloses(FreePlainGC);
  }
  return g_plain_gc;
}

}  // namespace

bool FillPlain(HDC dest, int x, int y, int width, int height) {
  const Drawable target = DrawableOf(dest);
  if (target == None || width <= 0 || height <= 0) return false;
  XFillRectangle(Dpy(), target, PlainGC(), x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  return true;
}

bool PlainScreenSource::CopyTo(HDC dest, int x, int y, int width, int height, int, int) {
  PictureContent* content = dest && dest->canvas ? dest->canvas->content() : nullptr;
  if (content) content->MakeOwedCopy(DrawableOf(dest));  // the rest of the picture keeps its copy
  const bool filled = FillPlain(dest, x, y, width, height);
  if (content) content->Overwritten();
  return filled;
}

FrameScreenSource::FrameScreenSource(std::unique_ptr<FrameSource> frames,
                                     std::function<void(int, int)> want_extent,
                                     std::function<void(bool)> prompt_changed)
    : frames_(std::move(frames)), want_extent_(std::move(want_extent)),
      prompt_changed_(std::move(prompt_changed)), shm_(frames_.get()) {
  for (int fd : frames_->Fds()) {
    WatchFd(fd, [this] {
      frames_->Dispatch();
      FollowArrival();
      if (frames_->AwaitingUser() != awaiting_user_) {
        awaiting_user_ = !awaiting_user_;
        if (prompt_changed_) prompt_changed_(awaiting_user_);
      }
      // A failed source's descriptors may stay readable (hung up): stop waking on them.
      if (!frames_->Error().empty()) Unwatch();
      const std::string notice = frames_->TakeNotice();
      if (!notice.empty()) detail::ReportError(Exception(notice));  // the box; the mirror goes on
    });
    watched_.push_back(fd);
  }
}

FrameScreenSource::~FrameScreenSource() {
  Unwatch();
  if (image_) {
    image_->data = nullptr;  // the frame's pixels are not the image's to free
    XDestroyImage(image_);
  }
}

void FrameScreenSource::FollowArrival() {
  if (clock_ == 0) return;
  if (!frames_->Error().empty()) {
    if (!failure_reported_) WakeRestingTimers();  // the next tick says why
    return;
  }
  const std::uint64_t serial = frames_->LatestInfo().serial;
  if (serial == 0 || serial == last_put_.serial || serial == followed_serial_) return;
  followed_serial_ = serial;
  WakeRestingTimers();
  posix::TimerRegistry& timers = posix::LoopTimers();
  const std::int64_t interval_ms = timers.IntervalMs(clock_);
  timers.DueAt(clock_, std::max(posix::MonotonicNowMs(), paced_ms_ - interval_ms));
}

void FrameScreenSource::Unwatch() {
  for (int fd : watched_) UnwatchFd(fd);
  watched_.clear();
}

XImage* FrameScreenSource::ImageOver(const FrameView& frame) {
  const int bytes_per_line = frame.stride_px * 4;
  if (!image_ || image_->width != frame.width || image_->height != frame.height ||
      image_->bytes_per_line != bytes_per_line) {
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    image_ = XCreateImage(Dpy(), DefaultVis(), static_cast<unsigned>(ScreenDepth()), ZPixmap, 0,
                          nullptr, static_cast<unsigned>(frame.width),
                          static_cast<unsigned>(frame.height), 32, bytes_per_line);
    if (!image_) return nullptr;
    // The pixels are 32-bit words in this machine's order; Xlib swaps for the server if needed.
    image_->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
  }
  image_->data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(frame.pixels));
  return image_;
}

bool FrameScreenSource::CopyTo(HDC dest, int x, int y, int width, int height, int src_x,
                               int src_y) {
  const Drawable target = DrawableOf(dest);
  if (target == None || width <= 0 || height <= 0) return false;
  PictureContent* content = dest->canvas ? dest->canvas->content() : nullptr;
  const FrameInfo info = frames_->LatestInfo();
  const Put put{content, content ? content->version : 0, info.serial, x, y, width, height,
                src_x, src_y, !frames_->Error().empty()};
  // The same frame into the same, untouched picture; the plain background before the first
  // frame likewise (serial 0 with a frame: a source that cannot tell, put each time).
  const bool known = info.serial != 0 || frames_->Latest().width == 0;
  clock_ = posix::LoopTimers().LastTaken();
  if (content && known && put == last_put_) {
    // Nothing to draw until a new frame comes: the tick rests till then (FollowArrival).
    if (InTimerTick()) posix::LoopTimers().Rest(clock_);
    return true;
  }
  const std::int64_t now_ms = posix::MonotonicNowMs();
  paced_ms_ = std::max(paced_ms_, now_ms) + posix::LoopTimers().IntervalMs(clock_);
  if (content) content->MakeOwedCopy(target);  // the rest of the picture keeps its copy
  const bool copied = Copy(dest, x, y, width, height, src_x, src_y);
  if (content) {
    content->Overwritten();
    last_put_ = put;
    last_put_.version = content->version;
  }
  return copied;
}

bool FrameScreenSource::Copy(HDC dest, int x, int y, int width, int height, int src_x,
                             int src_y) {
  const Drawable target = DrawableOf(dest);
  const std::string error = frames_->Error();
  if (!error.empty()) {
    FillPlain(dest, x, y, width, height);
    if (!failure_reported_) {
      failure_reported_ = true;
      throw Exception("The screen can no longer be read: " + error);
    }
    return false;
  }
  if (want_extent_ && (src_x + width != extent_w_ || src_y + height != extent_h_)) {
    extent_w_ = src_x + width;
    extent_h_ = src_y + height;
    want_extent_(extent_w_, extent_h_);
  }
  const FrameView frame = frames_->Latest();
  const int left = std::max(src_x, 0), top = std::max(src_y, 0);
  const int right = std::min(src_x + width, frame.width);
  const int bottom = std::min(src_y + height, frame.height);
  const bool covers = left == src_x && top == src_y && right == src_x + width &&
                      bottom == src_y + height;
  if (!covers) FillPlain(dest, x, y, width, height);
  if (right <= left || bottom <= top || (ScreenDepth() != 24 && ScreenDepth() != 32)) return false;
  if (shm_.Put(frame, frames_->LatestInfo(), target, CopyGC(), left, top, x + (left - src_x),
               y + (top - src_y), right - left, bottom - top)) {
    ++frames_shared_;
    return true;
  }
  XImage* image = ImageOver(frame);
  if (!image) return false;
  XPutImage(Dpy(), target, CopyGC(), image, left, top, x + (left - src_x), y + (top - src_y),
            static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
  ++frames_sent_;
  return true;
}

}  // namespace platform::x11
