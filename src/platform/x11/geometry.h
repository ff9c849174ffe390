// Rectangles and window frames on the X screen, in root coordinates.
#pragma once

namespace platform::x11 {

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The window manager's frame around a client area, in pixels on each side.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// Whether two rectangles share a pixel; an empty one shares none.
inline bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
  // 64-bit: the whole-screen area of doubt reaches the int range's ends.
  const auto right = [](const ScreenRect& r) { return static_cast<long long>(r.x) + r.width; };
  const auto bottom = [](const ScreenRect& r) { return static_cast<long long>(r.y) + r.height; };
  return a.x < right(b) && b.x < right(a) && a.y < bottom(b) && b.y < bottom(a);
}

// The pixels both rectangles share; empty (no width) when none.
inline ScreenRect Intersection(const ScreenRect& a, const ScreenRect& b) {
  if (!Overlaps(a, b)) return {};
  const long long right_a = static_cast<long long>(a.x) + a.width, right_b = static_cast<long long>(b.x) + b.width;
  const long long bottom_a = static_cast<long long>(a.y) + a.height, bottom_b = static_cast<long long>(b.y) + b.height;
  const int x = a.x > b.x ? a.x : b.x, y = a.y > b.y ? a.y : b.y;
  return {x, y, static_cast<int>((right_a < right_b ? right_a : right_b) - x),
          static_cast<int>((bottom_a < bottom_b ? bottom_a : bottom_b) - y)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline ScreenRect BoundingUnion(const ScreenRect& a, const ScreenRect& b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const long long right_a = static_cast<long long>(a.x) + a.width, right_b = static_cast<long long>(b.x) + b.width;
  const long long bottom_a = static_cast<long long>(a.y) + a.height, bottom_b = static_cast<long long>(b.y) + b.height;
  const int x = a.x < b.x ? a.x : b.x, y = a.y < b.y ? a.y : b.y;
  return {x, y, static_cast<int>((right_a > right_b ? right_a : right_b) - x),
          static_cast<int>((bottom_a > bottom_b ? bottom_a : bottom_b) - y)};
}

}  // namespace platform::x11
