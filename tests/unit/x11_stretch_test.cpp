// The nearest-pixel stretch's fixed-point transform: every target pixel shows the source
// pixel under its centre, at the sizes the program meets.
#include <gtest/gtest.h>

#include "platform/x11/stretch.h"

using platform::x11::NearestStretchAxis;
using platform::x11::SampledSourcePixel;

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
