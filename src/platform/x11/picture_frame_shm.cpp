// MIT-SHM for frames: segments attached by descriptor through xcb (Xlib has no call for it),
// puts through Xlib's XShmPutImage with send_event, completions from the main loop.
// A buffer not put from in the last kIdlePuts puts is detached (the source has made new ones,
// at a new size or output), and at most kMaxSegments stay attached, the one put from longest
// ago detached first; the server keeps its own mapping until then, so a buffer the source
// already freed is harmless.
// Does not: serve a server on another machine or of another byte order (Usable() is false:
// the frame goes through the connection), or a put that the server refuses (its error box).
#include "platform/x11/picture_frame_shm.h"

#include <X11/Xlib-xcb.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"

namespace platform::x11 {

namespace {

// A PipeWire producer hands out up to 8 or so buffers, screencopy 2, and ours 2.
constexpr std::size_t kMaxSegments = 12;
// Half a second of puts at 25 a second: longer than a producer's round of buffers takes.
constexpr std::uint64_t kIdlePuts = 16;

bool NativeOrder(Display* dpy) {
  return ImageByteOrder(dpy) == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
}

}  // namespace

FrameShm::FrameShm(FrameSource* source) : source_(source) {
  Display* dpy = Dpy();
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (std::getenv("ORVEL_NO_SHM")) return;  // by hand: the frames through the connection
  if (!XShmQueryVersion(dpy, &major, &minor, &pixmaps)) return;
  if (major < 1 || (major == 1 && minor < 2) || !NativeOrder(dpy)) return;
  xcb_connection_t* c = XGetXCBConnection(dpy);
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (!shm || !shm->present) return;
  completion_type_ = XShmGetEventBase(dpy) + ShmCompletion;
  HandleEventType(completion_type_, [this](const XEvent& event) { Completed(event); });
  usable_ = true;
}

FrameShm::~FrameShm() {
  if (completion_type_ >= 0) ForgetEventType(completion_type_);
  Display* dpy = TryDpy();
  for (Segment& segment : segments_) {
    if (dpy) xcb_shm_detach(XGetXCBConnection(dpy), static_cast<xcb_shm_seg_t>(segment.info.shmseg));
    if (segment.ours) munmap(segment.ours, segment.size);
  }
}

FrameShm::Segment* FrameShm::Attach(int fd, std::size_t size, std::uint64_t buffer_id) {
  if (segments_.size() >= kMaxSegments) {
    // The least recently put from, of those the server is done with.
    auto oldest = segments_.end();
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
      if (it->busy == 0 && !it->ours && (oldest == segments_.end() || it->used < oldest->used)) oldest = it;
    }
    if (oldest == segments_.end()) return nullptr;
    Detach(*oldest);
    segments_.erase(oldest);
  }
  xcb_connection_t* c = XGetXCBConnection(Dpy());
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // xcb closes what it sends
  if (copy < 0) return nullptr;
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  // One round trip per buffer, once: a refusal turns the shared path off for good.
  xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_fd_checked(c, seg, copy, 1));
  if (error) {
    std::free(error);
    usable_ = false;
    return nullptr;
  }
  Segment segment;
  segment.buffer_id = buffer_id;
  segment.info.shmseg = seg;
  segment.info.shmid = -1;
  segment.info.readOnly = True;
  segment.size = size;
  segments_.push_back(segment);
  return &segments_.back();
}

void FrameShm::Detach(Segment& segment) {
  xcb_shm_detach(XGetXCBConnection(Dpy()), static_cast<xcb_shm_seg_t>(segment.info.shmseg));
  if (segment.ours) munmap(segment.ours, segment.size);
  segment.ours = nullptr;
}

FrameShm::Segment* FrameShm::OwnSegment(std::size_t size) {
  // Two of ours in turn: one the server may still read, the other to fill.
  int own = 0;
  for (Segment& segment : segments_) {
    if (!segment.ours) continue;
    ++own;
    if (segment.busy == 0 && segment.size >= size) return &segment;
  }
  if (own >= 2) {
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
      if (it->ours && it->busy == 0) {  // too small: made again
        Detach(*it);
        segments_.erase(it);
        --own;
        break;
      }
    }
    if (own >= 2) return nullptr;
  }
  const int fd = memfd_create("orvel-frame", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  void* data = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  Segment* segment = data == MAP_FAILED ? nullptr : Attach(fd, size, 0);
  close(fd);
  if (!segment) {
    if (data != MAP_FAILED) munmap(data, size);
    return nullptr;
  }
  segment->ours = data;
  segment->info.shmaddr = static_cast<char*>(data);
  return segment;
}

bool FrameShm::Put(const FrameView& frame, const FrameInfo& info, Drawable target, GC gc,
                   int left, int top, int x, int y, int width, int height) {
  if (!usable_ || width <= 0 || height <= 0) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(frame.stride_px) * 4;
  const FrameMemory& memory = info.memory;
  const std::size_t frame_bytes = row_bytes * static_cast<std::size_t>(frame.height);
  if (memory.fd >= 0 && memory.id != 0 && memory.offset + frame_bytes <= memory.size) {
    Segment* segment = nullptr;
    for (Segment& s : segments_)
      if (s.buffer_id == memory.id) segment = &s;
    if (!segment) segment = Attach(memory.fd, memory.size, memory.id);
    if (segment) {
      // Where the buffer's byte 0 would be in our mapping: Xlib sends the pixels' offset.
      segment->info.shmaddr =
          const_cast<char*>(reinterpret_cast<const char*>(frame.pixels)) - memory.offset;
      source_->Hold(memory.id);
      return PutFrom(*segment, reinterpret_cast<const char*>(frame.pixels), frame.stride_px,
                     frame.height, target, gc, left, top, x, y, width, height);
    }
    if (!usable_) return false;
  }
  // In our memory alone: the rectangle's rows into a segment of ours.
  Segment* own = OwnSegment(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  if (!own) return false;
  auto* to = static_cast<std::uint32_t*>(own->ours);
  for (int row = 0; row < height; ++row) {
    std::memcpy(to + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                frame.pixels + static_cast<std::size_t>(top + row) * static_cast<std::size_t>(frame.stride_px) + left,
                static_cast<std::size_t>(width) * 4);
  }
  return PutFrom(*own, static_cast<const char*>(own->ours), width, height, target, gc, 0, 0, x, y,
                 width, height);
}

bool FrameShm::PutFrom(Segment& segment, const char* image_start, int total_width,
                       int total_height, Drawable target, GC gc, int src_x, int src_y, int x,
                       int y, int width, int height) {
  Display* dpy = Dpy();
  // A header only: the pixels are the segment's, and Xlib sends their offset in it.
  XImage image{};
  image.width = total_width;
  image.height = total_height;
  image.format = ZPixmap;
  image.data = const_cast<char*>(image_start);
  image.byte_order = ImageByteOrder(dpy);
  image.bitmap_unit = 32;
  image.bitmap_bit_order = BitmapBitOrder(dpy);
  image.bitmap_pad = 32;
  image.depth = ScreenDepth();
  image.bytes_per_line = total_width * 4;
  image.bits_per_pixel = 32;
  image.obdata = reinterpret_cast<char*>(&segment.info);
  XShmPutImage(dpy, target, gc, &image, src_x, src_y, x, y, static_cast<unsigned>(width),
               static_cast<unsigned>(height), True);
  segment.used = ++puts_;
  ++segment.busy;
  in_flight_.push_back({segment.info.shmseg, segment.buffer_id});
  const ShmSeg put_from = segment.info.shmseg;  // the vector may move below
  for (auto it = segments_.begin(); it != segments_.end();) {
    if (!it->ours && it->busy == 0 && it->info.shmseg != put_from && puts_ - it->used > kIdlePuts) {
      Detach(*it);
      it = segments_.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

void FrameShm::Completed(const XEvent& event) {
  const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
  // Completions come in the order of the puts; the first of that segment is the one done.
  const auto sent = std::find_if(in_flight_.begin(), in_flight_.end(),
                                 [&](const Sent& s) { return s.seg == done.shmseg; });
  if (sent == in_flight_.end()) return;
  const Sent finished = *sent;
  in_flight_.erase(sent);
  for (Segment& segment : segments_)
    if (segment.info.shmseg == finished.seg && segment.busy > 0) --segment.busy;
  if (finished.buffer_id != 0) source_->Release(finished.buffer_id);
}

}  // namespace platform::x11
