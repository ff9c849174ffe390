// What the X protocol carries for a window: positions as INT16, sizes as CARD16 of which the
// server takes 1..32767. Frame arithmetic is done in 64 bits and clamped into these ranges, so
// no placement value, however large, overflows or wraps at 16 bits.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::x11 {

inline constexpr std::int64_t kMinPosition = -32768, kMaxPosition = 32767, kMaxSize = 32767;

inline int ClampPosition(std::int64_t value) {
  return static_cast<int>(std::clamp(value, kMinPosition, kMaxPosition));
}

inline int ClampSize(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 1, kMaxSize));
}

}  // namespace platform::x11
