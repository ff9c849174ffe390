#include <gtest/gtest.h>

#include "platform/forms.h"
#include "platform/layout.h"

namespace {

// The design arithmetic and the error box's text rule, shared by both backends.
using platform::AnchoredBounds;
using platform::MulDiv;
using platform::ScaleToDpi;
using platform::TRect;

TEST(ErrorBoxText, AddsFullStopAfterCharactersAbovePeriod) {
  EXPECT_EQ(platform::ErrorBoxText("Out of memory"), "Out of memory.");
  EXPECT_EQ(platform::ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(platform::ErrorBoxText("Really!"), "Really!");  // '!' sorts below '.'
  EXPECT_EQ(platform::ErrorBoxText("size 100"), "size 100.");
  EXPECT_EQ(platform::ErrorBoxText("a/"), "a/.");
  EXPECT_EQ(platform::ErrorBoxText("dash-"), "dash-");
  EXPECT_EQ(platform::ErrorBoxText(""), "");
}

struct MulDivCase {
  int value, numerator, denominator, expected;
};

// A denominator of 96 is a design length scaled to a dpi: ScaleToDpi must agree on those rows.
TEST(MulDiv, RoundsHalfAwayFromZeroAndScalesTheDesign) {
  const MulDivCase cases[] = {
      {665, 144, 96, 998},  // 997.5
      {-11, 144, 96, -17},  // -16.5
      {121, 120, 96, 151},  // 151.25
      {354, 96, 96, 354},
      {665, 120, 96, 831},   {354, 120, 96, 443},  {508, 120, 96, 635},
      {276, 120, 96, 345},   {56, 120, 96, 70},    {-11, 120, 96, -14},
      {354, 144, 96, 531},   {508, 144, 96, 762},  {276, 144, 96, 414},
      {121, 144, 96, 182},   {56, 144, 96, 84},
      {665, 192, 96, 1330},  {121, 192, 96, 242},  {-11, 192, 96, -22},
      {7, -1, 2, -4},
      {1, 1, 0, -1},
      {2000000000, 2, 1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.expected)
        << c.value << " * " << c.numerator << " / " << c.denominator;
    if (c.denominator == 96) {
      EXPECT_EQ(ScaleToDpi(c.value, c.numerator), c.expected) << c.value;
    }
  }
}

TEST(ControlBounds, EachSideScaledOnItsOwnThenAnchored) {
  const TRect design{508, 276, 629, 332};  // the button, at 96 dpi
  const unsigned rb = platform::akRight | platform::akBottom;
  // At 97 dpi in the designed client area (672 x 358): 513, 279 and 122 x 57, so the right
  // and bottom edges are 635 and 336, not 629 and 332 scaled (636 and 335).
  EXPECT_EQ(platform::ControlBounds(design, rb, 665, 354, 97, 672, 358),
            (TRect{513, 279, 635, 336}));
  // Grown by 100 x 50 at 120 dpi: it follows the bottom-right corner, same size.
  EXPECT_EQ(platform::ControlBounds(design, rb, 665, 354, 120, 931, 493),
            (TRect{735, 395, 886, 465}));
}

TEST(AnchoredBounds, RightBottomKeepsDistancesAndSize) {
  const TRect button{508, 276, 629, 332};
  const unsigned rb = platform::akRight | platform::akBottom;
  EXPECT_EQ(AnchoredBounds(button, rb, 665, 354, 665, 354), button);
  const TRect grown = AnchoredBounds(button, rb, 665, 354, 1000, 700);
  EXPECT_EQ(grown, (TRect{843, 622, 964, 678}));
  EXPECT_EQ(1000 - grown.Right, 36);
  EXPECT_EQ(700 - grown.Bottom, 22);
  // Smaller than the button's reach: it moves off the left/top edge rather than shrinking.
  EXPECT_EQ(AnchoredBounds(button, rb, 665, 354, 100, 50), (TRect{-57, -28, 64, 28}));
}

TEST(AnchoredBounds, OppositeAnchorsStretch) {
  const TRect r{10, 20, 110, 70};
  EXPECT_EQ(AnchoredBounds(r, platform::akLeft | platform::akTop, 200, 100, 300, 150), r);
  EXPECT_EQ(AnchoredBounds(r, platform::akLeft | platform::akRight | platform::akTop, 200, 100,
                           300, 150),
            (TRect{10, 20, 210, 70}));
  EXPECT_EQ(AnchoredBounds(r, platform::akTop | platform::akBottom | platform::akLeft, 200, 100,
                           300, 150),
            (TRect{10, 20, 110, 120}));
}

}  // namespace
