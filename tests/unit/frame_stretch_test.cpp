// The in-memory stretch samples as the Render path does: each target pixel shows the source
// pixel under its centre, and nothing outside the target is written.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/x11/picture_frame_stretch.h"
#include "platform/x11/picture_stretch.h"

namespace {

using platform::FrameTarget;
using platform::FrameView;

// Every source pixel its own value in the 24 bits that carry colour: its column in the low
// bits, its row above them (every case here fits).
std::uint32_t SourcePixel(int x, int y, int width) {
  return static_cast<std::uint32_t>(x) | static_cast<std::uint32_t>(y) << std::bit_width(static_cast<unsigned>(width));
}

struct Sizes {
  int source_w, source_h, target_w, target_h;
  bool exact;  // 16.16 fixed point can hit every centre at these sizes
};

TEST(StretchFrameNearest, EveryTargetPixelShowsTheSourcePixelUnderItsCentre) {
  const Sizes cases[] = {
      {600, 200, 665, 354, true},  {665, 354, 665, 354, true}, {1920, 1080, 300, 169, true},
      {7, 3, 1000, 997, true},     {1, 1, 13, 11, true},       {800, 450, 600, 200, true},
      {599, 601, 601, 599, true},  {3, 2, 1, 1, true},         {16000, 2, 665, 354, true},
      {20000, 3, 30000, 2, false},
  };
  constexpr int kPad = 3;  // extra pixels per row on both sides, which must keep their value
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (const Sizes& c : cases) {
    std::vector<std::uint32_t> source(static_cast<size_t>(c.source_w + kPad) * c.source_h);
    for (int y = 0; y < c.source_h; ++y)
      for (int x = 0; x < c.source_w; ++x) source[y * (c.source_w + kPad) + x] = SourcePixel(x, y, c.source_w);
    const int stride = c.target_w + kPad;
    std::vector<std::uint32_t> target(static_cast<size_t>(stride) * c.target_h, kUntouched);

    ASSERT_TRUE(platform::StretchFrameNearest({source.data(), c.source_w, c.source_h, c.source_w + kPad},
                                              {target.data(), c.target_w, c.target_h, stride}));
    const auto ax = platform::x11::NearestStretchAxis(c.source_w, c.target_w);
    const auto ay = platform::x11::NearestStretchAxis(c.source_h, c.target_h);
    long wrong = 0, written_outside = 0;
    for (int y = 0; y < c.target_h; ++y) {
      for (int x = 0; x < stride; ++x) {
        const std::uint32_t got = target[static_cast<size_t>(y) * stride + x] & 0xFFFFFF;
        if (x >= c.target_w) {
          written_outside += target[static_cast<size_t>(y) * stride + x] != kUntouched;
          continue;
        }
        // The rule itself where fixed point can hold it; elsewhere what Render samples.
        const long long sx = c.exact ? (2LL * x + 1) * c.source_w / (2LL * c.target_w)
                                     : platform::x11::SampledSourcePixel(ax, x);
        const long long sy = c.exact ? (2LL * y + 1) * c.source_h / (2LL * c.target_h)
                                     : platform::x11::SampledSourcePixel(ay, y);
        wrong += got != SourcePixel(static_cast<int>(sx), static_cast<int>(sy), c.source_w);
      }
    }
    EXPECT_EQ(wrong, 0) << c.source_w << "x" << c.source_h << " -> " << c.target_w << "x" << c.target_h;
    EXPECT_EQ(written_outside, 0) << "pixels past the target's width were written";
  }
}

TEST(StretchFrameNearest, RefusesEmptyOrInconsistentFramesAndLeavesTheTargetAlone) {
  std::uint32_t source[4] = {1, 2, 3, 4};
  std::uint32_t target[4] = {9, 9, 9, 9};
  const FrameView good{source, 2, 2, 2};
  const FrameTarget into{target, 2, 2, 2};
  EXPECT_FALSE(platform::StretchFrameNearest({nullptr, 2, 2, 2}, into));
  EXPECT_FALSE(platform::StretchFrameNearest({source, 0, 2, 2}, into));
  EXPECT_FALSE(platform::StretchFrameNearest({source, 2, -1, 2}, into));
  EXPECT_FALSE(platform::StretchFrameNearest({source, 2, 2, 1}, into));
  EXPECT_FALSE(platform::StretchFrameNearest(good, {target, 2, 2, 1}));
  EXPECT_FALSE(platform::StretchFrameNearest(good, {nullptr, 2, 2, 2}));
  EXPECT_FALSE(platform::StretchFrameNearest(good, {target, 0, 0, 0}));
  std::vector<std::uint32_t> wide(platform::kMaxStretchSide + 1);
  EXPECT_FALSE(platform::StretchFrameNearest({wide.data(), platform::kMaxStretchSide + 1, 1, platform::kMaxStretchSide + 1}, into));
  for (const std::uint32_t p : target) EXPECT_EQ(p, 9u);
  EXPECT_TRUE(platform::StretchFrameNearest(good, into));
  EXPECT_EQ(target[3] & 0xFFFFFF, 4u);
}

}  // namespace

namespace {

TEST(NearestStretcher, ReusedTickAfterTickShowsTheNewestPixelsAndFollowsNewSizes) {
  std::vector<std::uint32_t> source(4 * 3);
  std::vector<std::uint32_t> target(8 * 6), larger(16 * 9);
  platform::NearestStretcher stretcher;
  for (std::uint32_t tick = 1; tick <= 3; ++tick) {
    for (size_t i = 0; i < source.size(); ++i) source[i] = tick << 8 | static_cast<std::uint32_t>(i);
    ASSERT_TRUE(stretcher.Draw({source.data(), 4, 3, 4}, {target.data(), 8, 6, 8}));
    // Target (x, y) shows source (x / 2, y / 2) at an exact 2x.
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(target[y * 8 + x] & 0xFFFFFF, tick << 8 | static_cast<std::uint32_t>(y / 2 * 4 + x / 2))
            << "tick " << tick << " at " << x << "," << y;
  }
  ASSERT_TRUE(stretcher.Draw({source.data(), 4, 3, 4}, {larger.data(), 16, 9, 16}));
  EXPECT_EQ(larger[8 * 16 + 15] & 0xFFFFFF, source[2 * 4 + 3] & 0xFFFFFF);
}

}  // namespace
