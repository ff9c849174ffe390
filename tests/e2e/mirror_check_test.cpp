// The mirror check itself, on pictures made here: it passes a true nearest-pixel stretch and
// catches the faults it exists for (blending, stale, shifted or skipped lines, foreign pixels).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "harness/Pattern.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using LineMap = std::function<int(int dest, int dest_size, int source_size)>;

// For d below dest_size the result stays below source_size: column 664 of 665 over 600 gives
// 398400 / 665, so 599, the last one.
int Floor(int d, int dest_size, int source_size) {
  return static_cast<int>(static_cast<long>(d) * source_size / dest_size);
}

// Samples at the pixel's middle, so it can differ from Floor by one: for d = 1, 600 onto 665,
// Floor gives 0 and this gives 1.
int Centre(int d, int dest_size, int source_size) {
  return static_cast<int>((d + 0.5) * source_size / dest_size);
}

// The capture rectangle at (ox, oy) of the screen, stretched.
Image Stretch(int sw, int sh, int dw, int dh, const LineMap& column, const LineMap& row, int ox = 0,
              int oy = 0) {
  // Columns and rows are mapped independently, so source x cannot vary down a column. The origin
  // shifts only the pattern lookup; the maps work within the capture rectangle.
  Image out{dw, dh, std::vector<uint32_t>(static_cast<size_t>(dw) * dh)};
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x)
      out.rgb[static_cast<size_t>(y) * dw + x] =
          PatternColour(ox + column(x, dw, sw), oy + row(y, dh, sh));
  return out;
}

// What a smoothing filter would produce: the average of the two nearest source columns.
Image BlendedStretch(int sw, int sh, int dw, int dh) {
  Image out{dw, dh, std::vector<uint32_t>(static_cast<size_t>(dw) * dh)};
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) {
      // Position between source column centres. For 600 onto 665, x = 1 gives 0.853, a mix of
      // columns 0 and 1 with t = 0.853; x = 0 gives -0.049, which the clamps turn into pure column
      // 0. At the right edge x0 and x1 are both 599.
      const double fx = (x + 0.5) * sw / dw - 0.5;
      const int x0 = std::max(0, static_cast<int>(std::floor(fx))), x1 = std::min(sw - 1, x0 + 1);
      const double t = std::clamp(fx - x0, 0.0, 1.0);
      const uint32_t a = PatternColour(x0, Floor(y, dh, sh)), b = PatternColour(x1, Floor(y, dh, sh));
      uint32_t mixed = 0;
      for (int shift : {16, 8, 0}) {
        const double ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        // Each channel is mixed on its own, so no rounding carries into its neighbour, and a
        // weighted mean of two bytes never exceeds 255.
        mixed |= static_cast<uint32_t>(std::lround(ca * (1 - t) + cb * t)) << shift;
      }
      out.rgb[static_cast<size_t>(y) * dw + x] = mixed;
    }
  }
  return out;
}

// Covers enlarging and shrinking, with either rounding: Floor and Centre differ by at most one
// source pixel, which the check has to tolerate.
TEST(MirrorCheck, PassesNearestPixelStretchesEitherWay) {
  EXPECT_THAT(CheckMirror(Stretch(600, 200, 665, 354, Floor, Floor), {600, 200, {}}), IsEmpty());
  EXPECT_THAT(CheckMirror(Stretch(600, 200, 665, 354, Centre, Centre), {600, 200, {}}), IsEmpty());
  EXPECT_THAT(CheckMirror(Stretch(800, 450, 698, 397, Floor, Centre), {800, 450, {}}), IsEmpty());
}

TEST(MirrorCheck, TellsACaptureAtThePrimaryFromOneAtTheRootCorner) {
  // The primary display at (1290, 7): neither a multiple of the pattern's 256 nor zero.
  const Image at_primary = Stretch(600, 200, 665, 354, Floor, Floor, 1290, 7);
  // Since 1290 & 255 is 10, this picture starts with red 10 and green 7, where one taken at the
  // root corner starts with 0 and 0.
  EXPECT_THAT(CheckMirror(at_primary, {600, 200, {}, 0, 1290, 7}), IsEmpty());
  EXPECT_THAT(CheckMirror(at_primary, {600, 200, {}}), Not(IsEmpty()));
  const Image at_root = Stretch(600, 200, 665, 354, Floor, Floor);
  EXPECT_THAT(CheckMirror(at_root, {600, 200, {}, 0, 1290, 7}), Not(IsEmpty()));
}

TEST(MirrorCheck, RejectsABlend) {
  EXPECT_THAT(CheckMirror(BlendedStretch(600, 200, 665, 354), {600, 200, {}}),
              HasSubstr("are not pixels of"));
}

TEST(MirrorCheck, RejectsAStalePicture) {
  const Image old = Stretch(600, 200, 665, 354, Floor, Floor);
  EXPECT_THAT(CheckMirror(old, {600, 200, {}, 0}), IsEmpty());
  // Both generations share their red and green gradients, so only the hash in blue can tell the
  // old picture from the new one.
  EXPECT_THAT(CheckMirror(old, {600, 200, {}, 1}), HasSubstr("showing pattern 1"));
}

TEST(MirrorCheck, RejectsLinesOffTheirPlace) {
  // Two source pixels off exceeds the tolerance of one. The max keeps the first columns inside the
  // source, so every pixel is still a pattern pixel and only its place is wrong.
  const LineMap shifted = [](int d, int dw, int sw) { return std::max(0, Floor(d, dw, sw) - 2); };
  EXPECT_THAT(CheckMirror(Stretch(600, 200, 665, 354, shifted, Floor), {600, 200, {}}),
              HasSubstr("ideal"));
  EXPECT_THAT(CheckMirror(Stretch(600, 200, 665, 354, Floor, shifted), {600, 200, {}}),
              HasSubstr("row"));
}

TEST(MirrorCheck, RejectsASkippedColumnWhenEnlarging) {
  const LineMap skips_10 = [](int d, int dw, int sw) {
    const int s = Floor(d, dw, sw);
    // Only dest column 12 maps to source 10 (12 * 600 / 665 = 10.83). Showing 11 there keeps the
    // order and stays within one pixel of the ideal, so the missing column is the only fault left
    // to report.
    return s == 10 ? 11 : s;
  };
  EXPECT_THAT(CheckMirror(Stretch(600, 200, 665, 354, skips_10, Floor), {600, 200, {}}),
              HasSubstr("source column 10 of 600 is missing"));
}

TEST(MirrorCheck, RejectsForeignPixelsUnlessExcluded) {
  Image picture = Stretch(600, 200, 665, 354, Floor, Floor);
  const Rect button{508, 276, 121, 56};
  for (int y = button.y; y < button.y + button.height; ++y)
    for (int x = button.x; x < button.x + button.width; ++x) picture.rgb[y * 665 + x] = 0xF0F0F0;
  EXPECT_THAT(CheckMirror(picture, {600, 200, {}}), HasSubstr("not pixels of"));
  // Excluding the button loses no source line, because the rows above it and the columns to its
  // left still show them all.
  EXPECT_THAT(CheckMirror(picture, {600, 200, {button}}), IsEmpty());
  EXPECT_LT(PatternShare(picture, button, 600, 200), 0.01);
}

TEST(MirrorCheck, RejectsAPictureWhoseColumnsDependOnTheRow) {
  // A nested picture, or a transposed copy: source x varies down a column.
  Image picture = Stretch(600, 200, 665, 354, Floor, Floor);
  // The band keeps its correct source rows and wraps at 600 to stay inside the capture, so all its
  // pixels are genuine. Only the columns disagree: dest column 0 shows source 37 here and source 0
  // elsewhere.
  for (int y = 100; y < 150; ++y)
    for (int x = 0; x < 665; ++x) picture.rgb[y * 665 + x] = PatternColour((x + 37) % 600, y * 200 / 354);
  EXPECT_THAT(CheckMirror(picture, {600, 200, {}}), HasSubstr("does not show a single source column"));
}

}  // namespace
}  // namespace e2e
