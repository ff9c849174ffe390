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

TEST(MulDiv, RoundsHalfAwayFromZero) {
  EXPECT_EQ(MulDiv(665, 144, 96), 998);   // 997.5
  EXPECT_EQ(MulDiv(-11, 144, 96), -17);   // -16.5
  EXPECT_EQ(MulDiv(121, 120, 96), 151);   // 151.25
  EXPECT_EQ(MulDiv(354, 96, 96), 354);
  EXPECT_EQ(MulDiv(7, -1, 2), -4);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  EXPECT_EQ(MulDiv(2000000000, 2, 1), -1);
}

struct DpiCase {
  int dpi;
  int client_w, client_h, left, top, width, height, font;
};

TEST(ScaleToDpi, DesignAtCommonDpis) {
  const DpiCase cases[] = {
      {96, 665, 354, 508, 276, 121, 56, -11},
      {120, 831, 443, 635, 345, 151, 70, -14},
      {144, 998, 531, 762, 414, 182, 84, -17},
      {192, 1330, 708, 1016, 552, 242, 112, -22},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleToDpi(665, c.dpi), c.client_w) << c.dpi;
    EXPECT_EQ(ScaleToDpi(354, c.dpi), c.client_h) << c.dpi;
    EXPECT_EQ(ScaleToDpi(508, c.dpi), c.left) << c.dpi;
    EXPECT_EQ(ScaleToDpi(276, c.dpi), c.top) << c.dpi;
    EXPECT_EQ(ScaleToDpi(121, c.dpi), c.width) << c.dpi;
    EXPECT_EQ(ScaleToDpi(56, c.dpi), c.height) << c.dpi;
    EXPECT_EQ(ScaleToDpi(-11, c.dpi), c.font) << c.dpi;
  }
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
