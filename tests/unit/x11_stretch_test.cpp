// The nearest-pixel stretch's fixed-point transform: every target pixel shows the source
// pixel under its centre, at the sizes the program meets.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <vector>

#include "platform/x11/picture_stretch.h"

using platform::x11::NearestStretchAxis;
using platform::x11::SampledSourcePixel;
using platform::x11::SpanSampling;
using platform::x11::kMaxStretchSource;

TEST(NearestStretchAxis, EachTargetPixelSamplesTheSourcePixelUnderItsCentre) {
  const struct {
    int source, target;
  } cases[] = {
      {600, 665},  {200, 354},   {665, 665},  {600, 300},  {1, 997},   {7, 3},
      {800, 665},  {450, 354},   {1280, 998}, {3, 1000},   {32767, 665}, {600, 1920},
      {1024, 531}, {2, 2000},    {599, 601},
  };
  for (const auto& c : cases) {
    const auto axis = NearestStretchAxis(c.source, c.target);
    int mismatches = 0;
    for (int i = 0; i < c.target; ++i) {
      const long long wanted = (2LL * i + 1) * c.source / (2LL * c.target);
      if (SampledSourcePixel(axis, i) != wanted) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0) << c.source << " -> " << c.target;
  }
}

TEST(NearestStretchAxis, SamplesStayInsideTheSourceEvenWhereRoundingCannotBeExact) {
  // At these sizes 16.16 fixed point cannot hit every centre; what it samples still lies in
  // the picture and never goes backwards.
  const struct {
    int source, target;
  } cases[] = {{32767, 32767}, {1, 32767}, {30001, 29999}, {12345, 30000}};
  for (const auto& c : cases) {
    const auto axis = NearestStretchAxis(c.source, c.target);
    int previous = 0;
    for (int i = 0; i < c.target; ++i) {
      const int sampled = SampledSourcePixel(axis, i);
      ASSERT_GE(sampled, previous) << c.source << " -> " << c.target << " at " << i;
      ASSERT_LT(sampled, c.source) << c.source << " -> " << c.target << " at " << i;
      previous = sampled;
    }
  }
}

// A tick that redraws only a changed band of the source must draw exactly the target pixels
// that sample it: one fewer at either edge leaves a stale line, one more draws a neighbour.
TEST(SpanSampling, IsExactlyTheTargetPixelsThatSampleTheBand) {
  const struct {
    int source, target;
  } cases[] = {{600, 665}, {200, 354}, {665, 665}, {600, 300}, {7, 3}, {3, 1000}, {450, 354}};
  for (const auto& c : cases) {
    const auto axis = NearestStretchAxis(c.source, c.target);
    for (int from = 0; from < c.source; from += 1 + c.source / 40) {
      for (int to = from + 1; to <= c.source; to += 1 + c.source / 23) {
        const auto span = SpanSampling(axis, c.target, from, to);
        int wrong = 0;
        for (int i = 0; i < c.target; ++i) {
          const int sampled = SampledSourcePixel(axis, i);
          const bool inside = sampled >= from && sampled < to;
          if (inside != (i >= span.first && i < span.end)) ++wrong;
        }
        ASSERT_EQ(wrong, 0) << c.source << " -> " << c.target << ", source [" << from << ", "
                            << to << ") gave [" << span.first << ", " << span.end << ")";
      }
    }
  }
  const auto axis = NearestStretchAxis(600, 300);
  const auto none = SpanSampling(axis, 300, 2, 3);  // halving: even pixels are never sampled
  EXPECT_EQ(none.first, none.end);
  EXPECT_EQ(SpanSampling(axis, 300, 5, 5).end, 0) << "an empty band";
}

// Whether pixman, as the X server runs a Render composite (the same transform, nearest, pad),
// draws a source `source` pixels long into a target `target` long, along x or along y.
bool PixmanDraws(int source, int target, bool along_x) {
  std::vector<std::uint32_t> from(static_cast<std::size_t>(source), 0x123456);
  std::vector<std::uint32_t> into(static_cast<std::size_t>(target), 0);
  const int sw = along_x ? source : 1, sh = along_x ? 1 : source;
  const int tw = along_x ? target : 1, th = along_x ? 1 : target;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, from.data(), sw * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, tw, th, into.data(), tw * 4);
  const auto axis = NearestStretchAxis(source, target);
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  transform.matrix[along_x ? 0 : 1][along_x ? 0 : 1] = axis.scale_fixed;
  transform.matrix[along_x ? 0 : 1][2] = axis.offset_fixed;
  pixman_image_set_transform(src, &transform);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, tw, th);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return (into.front() & 0xFFFFFF) == 0x123456 && (into.back() & 0xFFFFFF) == 0x123456;
}

TEST(MaxStretchSource, IsDrawnIntoAWindowOfAnySizeAndOnePixelMoreIsNot) {
  // The worst case is the smallest target; the larger ones are sampled, up to the largest a
  // window can have that pixman draws into at all.
  std::vector<int> targets;
  for (int t = 1; t <= 64; ++t) targets.push_back(t);
  for (int t = 65; t < 32766; t += 331) targets.push_back(t);
  targets.push_back(32766);
  for (const bool along_x : {true, false}) {
    for (const int t : targets) {
      ASSERT_TRUE(PixmanDraws(kMaxStretchSource, t, along_x))
          << kMaxStretchSource << " -> " << t << (along_x ? " along x" : " along y");
    }
    EXPECT_FALSE(PixmanDraws(kMaxStretchSource + 1, 1, along_x)) << "the limit is not the edge";
    // What the X server accepts as a side but pixman draws from into no window at all.
    EXPECT_FALSE(PixmanDraws(32767, 665, along_x));
  }
}
