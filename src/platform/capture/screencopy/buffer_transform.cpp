// The buffer pixel behind each pixel the user sees: the compositor turns the logical picture
// by the output's transform into its buffer (wlroots applies the transform's inverse to the
// asked box), so a quarter turn swaps the axes and a flip mirrors x before it.
#include "platform/capture/screencopy/buffer_transform.h"

namespace platform::screencopy {

namespace {

struct Pixel {
  int x, y;
};

// The buffer pixel of the picture's (x, y), the picture w x h, for wl_output transforms 0-7.
Pixel BufferPixel(std::uint32_t transform, int x, int y, int w, int h) {
  switch (transform) {
    case 1: return {y, w - 1 - x};          // 90
    case 2: return {w - 1 - x, h - 1 - y};  // 180
    case 3: return {h - 1 - y, x};          // 270
    case 4: return {w - 1 - x, y};          // flipped
    case 5: return {y, x};                  // flipped-90
    case 6: return {x, h - 1 - y};          // flipped-180
    case 7: return {h - 1 - y, w - 1 - x};  // flipped-270
    default: return {x, y};                 // normal
  }
}

}  // namespace

bool WalkForTransform(std::uint32_t transform, int buffer_width, int buffer_height,
                      long stride_bytes, bool y_invert, BufferWalk* walk) {
  if (transform > 7) return false;
  const bool quarter = (transform & 1) != 0;
  const int w = quarter ? buffer_height : buffer_width;
  const int h = quarter ? buffer_width : buffer_height;
  const auto offset = [&](int x, int y) {
    const Pixel p = BufferPixel(transform, x, y, w, h);
    const long row = y_invert ? buffer_height - 1 - p.y : p.y;
    return row * stride_bytes + 4L * p.x;
  };
  // Affine in x and y: two steps from the first pixel give every other.
  walk->origin = offset(0, 0);
  walk->step_x = offset(1, 0) - walk->origin;
  walk->step_y = offset(0, 1) - walk->origin;
  walk->width = w;
  walk->height = h;
  return true;
}

}  // namespace platform::screencopy
