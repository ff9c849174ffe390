// Rectangles and RGB pictures as the tests read them back from the X server.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  bool Contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

// 0xRRGGBB per pixel, rows top to bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// The part of image under r; what lies outside the image reads as black.
inline Image Crop(const Image& image, const Rect& r) {
  Image out{r.width, r.height, std::vector<uint32_t>(static_cast<size_t>(r.width) * r.height)};
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      const int sx = r.x + x, sy = r.y + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < image.width && sy < image.height;
      out.rgb[static_cast<size_t>(y) * r.width + x] = inside ? image.at(sx, sy) : 0;
    }
  }
  return out;
}

// Binary PPM, for a look at what the test saw.
void WritePpm(const Image& image, const std::string& path);

}  // namespace e2e
