// A frame of screen pixels held in client memory, as sources that deliver frames (a
// compositor's screencopy, a PipeWire stream) and the in-memory stretch exchange them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Where a frame's pixels sit in shared memory, when they do, so another process (the X
// server) can map the same memory by descriptor and read them there.
struct FrameMemory {
  int fd = -1;              // open while the frame is the source's or held; -1: our memory alone
  std::size_t size = 0;     // bytes of fd to map
  std::size_t offset = 0;   // of pixels[0] within fd
  std::uint64_t id = 0;     // the buffer's own number, never reused for another mapping
};

// width x height pixels, each 0xXXRRGGBB in native byte order (the top byte is ignored),
// rows top to bottom, stride_px pixels from the start of one row to the next.
struct FrameView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride_px = 0;
};

// What a source knows of its newest frame besides the pixels.
struct FrameInfo {
  std::uint64_t serial = 0;  // a new number for each frame delivered; 0: not known
  FrameMemory memory;
};

}  // namespace platform
