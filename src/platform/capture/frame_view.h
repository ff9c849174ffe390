// A frame of screen pixels held in client memory, as sources that deliver frames (a
// compositor's screencopy, a PipeWire stream) and the in-memory stretch exchange them.
#pragma once

#include <cstdint>

namespace platform {

// width x height pixels, each 0xXXRRGGBB in native byte order (the top byte is ignored),
// rows top to bottom, stride_px pixels from the start of one row to the next.
struct FrameView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride_px = 0;
};

}  // namespace platform
