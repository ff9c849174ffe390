// A rotated or flipped output's copy: the compositor's buffer holds the output's own pixels,
// turned as the panel is, and the picture the user sees is read back out of it.
#pragma once

#include <cstdint>

namespace platform::screencopy {

// Where the upright picture's pixels sit in such a buffer: pixel (x, y) of the width x height
// picture is at origin + x * step_x + y * step_y bytes.
struct BufferWalk {
  long origin = 0, step_x = 0, step_y = 0;
  int width = 0, height = 0;
};

// The walk through a buffer_width x buffer_height buffer (stride_bytes a row, rows bottom to
// top when y_invert) of an output whose wl_output transform is `transform`; false for a
// transform the protocol does not define.
bool WalkForTransform(std::uint32_t transform, int buffer_width, int buffer_height,
                      long stride_bytes, bool y_invert, BufferWalk* walk);

}  // namespace platform::screencopy
