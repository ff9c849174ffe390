#include "platform/x11/picture_stretch.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace platform::x11 {

namespace {
constexpr std::int64_t kOne = 65536;  // 1.0 in 16.16

// The sample point before the offset, as the server computes it (within a unit).
std::int64_t SamplePoint(std::int32_t scale_fixed, int i) {
  return (static_cast<std::int64_t>(scale_fixed) * (2 * static_cast<std::int64_t>(i) + 1)) / 2;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The offsets that make every target pixel sample its wanted source pixel under this scale:
// with B = offset - 1 step, pixel i samples floor((P_i + B) / 1.0), P_i its sample point, so
// B must lie in [k_i * 1.0 - P_i, (k_i + 1) * 1.0 - P_i) for every i, k_i the wanted pixel.
// An empty range (low > high) means no offset is exact.
struct OffsetRange {
  std::int64_t low, high;
};

OffsetRange ExactOffsets(std::int32_t scale_fixed, int source_size, int target_size) {
  OffsetRange r{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  for (int i = 0; i < target_size; ++i) {
    const std::int64_t wanted = FloorDiv((2 * static_cast<std::int64_t>(i) + 1) * source_size,
                                         2 * static_cast<std::int64_t>(target_size));
    const std::int64_t point = SamplePoint(scale_fixed, i);
    r.low = std::max(r.low, wanted * kOne - point);
    r.high = std::min(r.high, (wanted + 1) * kOne - point - 1);
  }
  return r;
}

}  // namespace

StretchAxis NearestStretchAxis(int source_size, int target_size) {
  StretchAxis axis{static_cast<std::int32_t>(kOne), 0};
  if (source_size <= 0 || target_size <= 0) return axis;
  const std::int64_t nearest =
      std::llround(static_cast<double>(source_size) * kOne / target_size);
  // The scale nearest the ratio may be too coarse for a large enlargement; a step or two
  // either side often admits an exact offset. Take the scale whose range is widest.
  OffsetRange best{0, -1};
  std::int64_t best_width = std::numeric_limits<std::int64_t>::min();
  for (const std::int64_t delta : {0, -1, 1, -2, 2}) {
    const std::int64_t scale = nearest + delta;
    if (scale <= 0 || scale > std::numeric_limits<std::int32_t>::max()) continue;
    const OffsetRange r = ExactOffsets(static_cast<std::int32_t>(scale), source_size, target_size);
    if (r.high - r.low > best_width) {
      best_width = r.high - r.low;
      best = r;
      axis.scale_fixed = static_cast<std::int32_t>(scale);
    }
  }
  // The middle of the range, so a server that rounds its products a unit the other way still
  // lands inside it; when no offset is exact (very large targets), it errs least.
  axis.offset_fixed = static_cast<std::int32_t>(best.low + (best.high - best.low) / 2 + 1);
  return axis;
}

int SampledSourcePixel(const StretchAxis& axis, int i) {
  const std::int64_t coordinate = SamplePoint(axis.scale_fixed, i) + axis.offset_fixed - 1;
  return static_cast<int>(FloorDiv(coordinate, kOne));
}

namespace {
// The first target pixel whose sample is at least source pixel s (target_size when none).
int FirstSamplingAtLeast(const StretchAxis& axis, int target_size, int s) {
  int low = 0, high = target_size;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (SampledSourcePixel(axis, mid) >= s) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}
}  // namespace

TargetSpan SpanSampling(const StretchAxis& axis, int target_size, int from, int to) {
  if (target_size <= 0 || from >= to) return {};
  return {FirstSamplingAtLeast(axis, target_size, from), FirstSamplingAtLeast(axis, target_size, to)};
}

}  // namespace platform::x11
