// Frames into a drawable through MIT-SHM, so no pixel of a frame crosses the X connection:
// a frame's shared buffer is attached once by its descriptor (MIT-SHM 1.2) and the server
// reads the pixels there; a frame in this process's memory alone is copied into a segment of
// ours first. Each put asks for the server's ShmCompletion: until it comes the source's
// buffer is held (FrameSource::Hold), so whoever fills it never writes into memory the server
// may still be reading, and it is released when the completion is read.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/capture/frame_source.h"

namespace platform::x11 {

class FrameShm {
 public:
  // For the frames of source (which outlives this).
  explicit FrameShm(FrameSource* source);
  ~FrameShm();
  FrameShm(const FrameShm&) = delete;
  FrameShm& operator=(const FrameShm&) = delete;

  // Whether the server takes shared memory by descriptor from us; false: send the pixels.
  bool Usable() const { return usable_; }

  // Puts the width x height rectangle at (left, top) of the frame into target at (x, y)
  // through shared memory and returns at once; false when it cannot (nothing was sent).
  bool Put(const FrameView& frame, const FrameInfo& info, Drawable target, GC gc, int left,
           int top, int x, int y, int width, int height);

 private:
  struct Segment {
    std::uint64_t buffer_id = 0;  // the source's buffer; 0 for one of ours
    XShmSegmentInfo info{};
    std::size_t size = 0;
    std::uint64_t used = 0;  // when it was last put from, in puts
    void* ours = nullptr;    // our own segment's mapping
    int busy = 0;            // puts from it not completed yet
  };
  struct Sent {
    ShmSeg seg;
    std::uint64_t buffer_id;  // to release; 0 for our own segment
  };

  Segment* Attach(int fd, std::size_t size, std::uint64_t buffer_id);
  Segment* OwnSegment(std::size_t size);
  void Detach(Segment& segment);
  bool PutFrom(Segment& segment, const char* image_start, int total_width, int total_height,
               Drawable target, GC gc, int src_x, int src_y, int x, int y, int width, int height);
  void Completed(const XEvent& event);

  FrameSource* source_;
  bool usable_ = false;
  int completion_type_ = -1;
  std::vector<Segment> segments_;
  std::deque<Sent> in_flight_;
  std::uint64_t puts_ = 0;
};

}  // namespace platform::x11
