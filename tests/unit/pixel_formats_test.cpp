// The pixel-format table's conversion: every format's red, green and blue land in 0xXXRRGGBB,
// rows keep their order or turn over, and the padding between rows is never read as pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/capture/pixel_formats.h"

namespace {

using platform::ConvertRows;
using platform::PixelFormat;

// A width x height picture in format's bytes, rows stride bytes apart, starting `offset` bytes
// into the buffer; pixel (x, y) has red x, green y, blue 0x5A, and the fourth byte 0xEE.
std::vector<std::uint8_t> Picture(const PixelFormat& format, int width, int height, int stride,
                                  int offset) {
  std::vector<std::uint8_t> bytes(static_cast<size_t>(offset + stride * height), 0xC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = bytes.data() + offset + y * stride + 4 * x;
      p[0] = p[1] = p[2] = p[3] = 0xEE;
      p[format.r] = static_cast<std::uint8_t>(x);
      p[format.g] = static_cast<std::uint8_t>(y);
      p[format.b] = 0x5A;
    }
  }
  return bytes;
}

std::uint32_t Expected(int x, int y) {
  return static_cast<std::uint32_t>(x) << 16 | static_cast<std::uint32_t>(y) << 8 | 0x5A;
}

// A format's name is its bytes in memory order, so it says where each colour sits.
TEST(PixelFormats, EachRowsBytesAreWhereItsNameSays) {
  for (const PixelFormat& format : platform::kPixelFormats) {
    const std::string name = format.name;
    ASSERT_EQ(name.size(), 4u);
    EXPECT_EQ(format.r, static_cast<int>(name.find('R'))) << name;
    EXPECT_EQ(format.g, static_cast<int>(name.find('G'))) << name;
    EXPECT_EQ(format.b, static_cast<int>(name.find('B'))) << name;
  }
}

TEST(PixelFormats, EveryFormatConvertsToFrameViewLayout) {
  constexpr int kWidth = 5, kHeight = 3, kStride = 4 * kWidth + 7;  // padding, and rows off words
  for (const PixelFormat& format : platform::kPixelFormats) {
    for (const bool bottom_up : {false, true}) {
      SCOPED_TRACE(std::string(format.name) + (bottom_up ? " bottom up" : ""));
      const std::vector<std::uint8_t> bytes = Picture(format, kWidth, kHeight, kStride, 1);
      std::vector<std::uint32_t> out(kWidth * kHeight, 0xDEADBEEF);
      ConvertRows(format, bytes.data() + 1, kStride, kWidth, kHeight, bottom_up, out.data());
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int from_row = bottom_up ? kHeight - 1 - y : y;
          EXPECT_EQ(out[y * kWidth + x] & 0xFFFFFF, Expected(x, from_row)) << "at " << x << "," << y;
        }
      }
    }
  }
}

TEST(PixelFormats, OnlyBgrOrdersAreShownAsTheyAreOnALittleEndianMachine) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "a big-endian machine";
  for (const PixelFormat& format : platform::kPixelFormats) {
    const std::string name = format.name;
    EXPECT_EQ(platform::IsFrameViewLayout(format), name == "BGRx" || name == "BGRA") << name;
  }
  // The first row is the one a stream is asked for first: it needs no conversion.
  EXPECT_TRUE(platform::IsFrameViewLayout(platform::kPixelFormats[0]));
}

TEST(PixelFormats, CodesOfNeitherProtocolAreUnknown) {
  constexpr std::uint32_t kNv12 = 0x3231564E;  // 'NV12': wl_shm offers it, this program does not read it
  EXPECT_EQ(platform::PixelFormatOfWlShm(kNv12), nullptr);
  EXPECT_EQ(platform::PixelFormatOfPipeWire(0), nullptr);  // SPA_VIDEO_FORMAT_UNKNOWN
  EXPECT_EQ(platform::PixelFormatOfPipeWire(2), nullptr);  // I420
  for (const PixelFormat& format : platform::kPixelFormats) {
    EXPECT_EQ(platform::PixelFormatOfWlShm(format.wl_shm), &format) << format.name;
    EXPECT_EQ(platform::PixelFormatOfPipeWire(format.pipewire), &format) << format.name;
  }
}

}  // namespace
