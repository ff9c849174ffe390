// The nearest-pixel stretch of a frame held in client memory, for backends that cannot have
// the display server stretch (an X server without RENDER) and sources that deliver frames.
//
// Implements: the same sampling as the Render path (target pixel i shows source pixel
// floor((i + 0.5) * source / target) wherever 16.16 fixed point can say so exactly), via pixman.
// Does not: blend, convert pixel formats, or clip; both sides are 0xXXRRGGBB pixels. Sides
// over kMaxStretchSide are refused: past about 32740 pixels pixman's 16.16 walk (the one
// Render uses in the X server) silently draws nothing.
#pragma once

#include <cstdint>

#include "platform/capture/frame_view.h"

namespace platform {

// A client-memory picture to draw into: width x height pixels, stride_px apart row to row.
struct FrameTarget {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride_px = 0;
};

inline constexpr int kMaxStretchSide = 32000;

// Fills the whole target with the source stretched over it; false (target untouched) when
// either side is empty or over kMaxStretchSide, a stride is shorter than its width, or pixman
// refuses the sizes.
bool StretchFrameNearest(const FrameView& source, const FrameTarget& target);

// The same stretch, tick after tick: while the frames' memory, sizes and strides stay the
// same it reuses its pixman images and transform, so a draw allocates nothing.
class NearestStretcher {
 public:
  NearestStretcher() = default;
  ~NearestStretcher();
  NearestStretcher(const NearestStretcher&) = delete;
  NearestStretcher& operator=(const NearestStretcher&) = delete;

  bool Draw(const FrameView& source, const FrameTarget& target);

 private:
  void Release();

  FrameView source_{};
  FrameTarget target_{};
  void* src_image_ = nullptr;  // pixman_image_t, kept out of this header
  void* dst_image_ = nullptr;
};

}  // namespace platform
