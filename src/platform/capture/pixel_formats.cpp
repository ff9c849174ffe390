#include "platform/capture/pixel_formats.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace platform {

namespace {

// Where byte i of a pixel lands in a word read natively.
constexpr int ShiftOf(int byte) {
  return std::endian::native == std::endian::little ? 8 * byte : 8 * (3 - byte);
}

}  // namespace

bool IsFrameViewLayout(const PixelFormat& format) {
  return ShiftOf(format.r) == 16 && ShiftOf(format.g) == 8 && ShiftOf(format.b) == 0;
}

void ConvertRows(const PixelFormat& format, const std::uint8_t* rows, long stride_bytes, int width,
                 int height, bool bottom_up, std::uint32_t* out) {
  const bool as_is = IsFrameViewLayout(format);
  const int r = format.r, g = format.g, b = format.b;  // locals: out could alias format's ints
  const auto row_px = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = rows + stride_bytes * (bottom_up ? height - 1 - y : y);
    std::uint32_t* dst = out + static_cast<std::size_t>(y) * row_px;
    if (as_is) {
      std::memcpy(dst, src, row_px * 4);
      continue;
    }
    // Byte by byte: the same on either byte order, and rows need not be word-aligned.
    for (std::size_t x = 0; x < row_px; ++x, src += 4)
      dst[x] = std::uint32_t{src[r]} << 16 | std::uint32_t{src[g]} << 8 | src[b];
  }
}

void ConvertWalk(const PixelFormat& format, const std::uint8_t* origin, long step_x, long step_y,
                 int width, int height, std::uint32_t* out) {
  const int r = format.r, g = format.g, b = format.b;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = origin + step_y * y;
    for (int x = 0; x < width; ++x, src += step_x, ++out)
      *out = std::uint32_t{src[r]} << 16 | std::uint32_t{src[g]} << 8 | src[b];
  }
}

}  // namespace platform
