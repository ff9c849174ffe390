/*
 * Writes a picture as a binary PPM: a short text header, then red, green and blue bytes for each
 * pixel.
 */
#include "Image.h"

#include <fstream>

namespace e2e {

void WritePpm(const Image& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  for (uint32_t p : image.rgb) {
    const char px[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(px, 3);
  }
}

}  // namespace e2e
