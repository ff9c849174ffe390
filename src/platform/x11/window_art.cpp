#include "platform/x11/window_art.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace platform::x11 {

namespace {

// 4 x 4 samples per pixel give the edges a smooth coverage.
constexpr int kSamples = 4;

// The part of pixel (x, y) inside a shape, from 0 to 1; the shape is tested in units of the
// image's side, so one description draws every size.
double Coverage(int x, int y, int size, const std::function<bool(double, double)>& inside) {
  int hits = 0;
  for (int sy = 0; sy < kSamples; ++sy) {
    for (int sx = 0; sx < kSamples; ++sx) {
      const double u = (x + (sx + 0.5) / kSamples) / size;
      const double v = (y + (sy + 0.5) / kSamples) / size;
      if (inside(u, v)) ++hits;
    }
  }
  return static_cast<double>(hits) / (kSamples * kSamples);
}

// Paints colour over the pixel with the given coverage (source-over, straight alpha).
void Paint(std::uint32_t& pixel, std::uint32_t rgb, double coverage) {
  if (coverage <= 0) return;
  const double src_a = coverage;
  const double dst_a = ((pixel >> 24) & 0xFF) / 255.0;
  const double out_a = src_a + dst_a * (1 - src_a);
  std::uint32_t out = static_cast<std::uint32_t>(std::lround(out_a * 255)) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double s = ((rgb >> shift) & 0xFF) / 255.0;
    const double d = ((pixel >> shift) & 0xFF) / 255.0;
    const double c = out_a > 0 ? (s * src_a + d * dst_a * (1 - src_a)) / out_a : 0;
    out |= static_cast<std::uint32_t>(std::lround(c * 255)) << shift;
  }
  pixel = out;
}

struct Layer {
  std::uint32_t rgb;
  std::function<bool(double, double)> inside;
};

ArgbImage Draw(int size, const std::vector<Layer>& layers) {
  ArgbImage image(static_cast<std::size_t>(size) * size, 0);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t& pixel = image[static_cast<std::size_t>(y) * size + x];
      for (const Layer& layer : layers) Paint(pixel, layer.rgb, Coverage(x, y, size, layer.inside));
    }
  }
  return image;
}

std::function<bool(double, double)> Box(double left, double top, double right, double bottom) {
  return [=](double u, double v) { return u >= left && u < right && v >= top && v < bottom; };
}

}  // namespace

ArgbImage AppIcon(int size) {
  return Draw(size, {
      {0x2B3A55, Box(0.03, 0.10, 0.97, 0.78)},   // monitor bezel
      {0x2B3A55, Box(0.40, 0.78, 0.60, 0.88)},   // neck
      {0x2B3A55, Box(0.25, 0.86, 0.75, 0.94)},   // foot
      {0x6FB4EA, Box(0.09, 0.16, 0.91, 0.72)},   // screen
      {0xF5A623, Box(0.09, 0.16, 0.30, 0.32)},   // the corner being mirrored
      {0xFFFFFF, Box(0.42, 0.34, 0.86, 0.68)},   // the mirror window
      {0xF5A623, Box(0.45, 0.37, 0.83, 0.65)},   // the corner, enlarged
  });
}

ArgbImage ErrorMark(int size) {
  const auto disc = [](double u, double v) {
    return (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.47 * 0.47;
  };
  const auto cross = [](double u, double v) {
    const double du = u - 0.5, dv = v - 0.5;
    const bool near_diagonal = std::abs(du - dv) < 0.09 || std::abs(du + dv) < 0.09;
    return near_diagonal && std::abs(du) < 0.2 && std::abs(dv) < 0.2;
  };
  return Draw(size, {{0xE81123, disc}, {0xFFFFFF, cross}});
}

ArgbImage Premultiplied(const ArgbImage& image) {
  ArgbImage out(image.size());
  std::transform(image.begin(), image.end(), out.begin(), [](std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    std::uint32_t result = a << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
      result |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
    }
    return result;
  });
  return out;
}

}  // namespace platform::x11
