// The Render transform of a nearest-pixel stretch, one axis at a time.
#pragma once

#include <cstdint>

namespace platform::x11 {

// Render maps target pixel i of an axis to source coordinate scale * (i + 0.5) + offset in
// 16.16 fixed point, and the nearest filter samples the pixel at that coordinate minus the
// smallest fixed step. The offset corrects the rounding of scale, so that target pixel i
// shows source pixel floor((i + 0.5) * source / target): the source pixel under its centre.
struct StretchAxis {
  std::int32_t scale_fixed;
  std::int32_t offset_fixed;
};

StretchAxis NearestStretchAxis(int source_size, int target_size);

// The largest source side the stretch draws into a target of any size, 1 pixel up. pixman
// (the X server's Render, and the path without it) draws nothing once the target, widened by
// a pixel each side, maps past source coordinate 32767 in 16.16; into one pixel that is at
// 1.5 x the side.
inline constexpr int kMaxStretchSource = (2 * 32768 - 1) / 3;

// The source pixel Render's nearest filter takes for target pixel i under the axis.
int SampledSourcePixel(const StretchAxis& axis, int i);

// The target pixels [first, end) of a target_size axis that sample source pixels [from, to):
// what must be drawn again when only those source pixels changed. Samples never go backwards,
// so they are one run; empty (first == end) when no target pixel samples them.
struct TargetSpan {
  int first = 0, end = 0;
};
TargetSpan SpanSampling(const StretchAxis& axis, int target_size, int from, int to);

}  // namespace platform::x11
