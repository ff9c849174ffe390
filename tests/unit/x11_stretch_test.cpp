// The nearest-pixel stretch's fixed-point transform: every target pixel shows the source
// pixel under its centre, at the sizes the program meets.
#include <gtest/gtest.h>

#include "platform/x11/stretch.h"

using platform::x11::NearestStretchAxis;
using platform::x11::SampledSourcePixel;
using platform::x11::SpanSampling;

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
