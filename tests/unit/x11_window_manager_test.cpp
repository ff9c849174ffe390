// The window manager's ways: the frame measured from geometry, the raise chosen by what it
// announces, and which window a restack goes above.
#include <gtest/gtest.h>

#include "platform/x11/window_manager.h"

using namespace platform::x11;

// Extents run left, right, top, bottom. For twm, left is 302 - 300 = 2, right is (300 + 704) -
// (302 + 700) = 2, top is 229 - 200 = 29 and bottom is (200 + 451) - (229 + 420) = 2. When the
// client sticks out, all four are zero, even the left and top, which alone would come to 50.
TEST(ExtentsFromGeometry, FramesAsTheWindowManagersDrawThem) {
  const struct {
    const char* name;
    ScreenRect frame, client;
    FrameExtents extents;
  } cases[] = {
      // twm: a 2-pixel X border on the frame, a 27-pixel title bar inside it.
      {"twm", {300, 200, 704, 451}, {302, 229, 700, 420}, {2, 2, 29, 2}},
      {"fluxbox", {300, 200, 702, 444}, {301, 220, 700, 420}, {1, 1, 20, 4}},
      {"no decoration", {300, 200, 700, 420}, {300, 200, 700, 420}, {0, 0, 0, 0}},
      // A client sticking out of its frame is not framed by it.
      {"client outside", {300, 200, 100, 100}, {350, 250, 700, 420}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtentsFromGeometry(c.frame, c.client), c.extents) << c.name;
}

TEST(RaiseWayFor, ByWhatTheWindowManagerAnnounces) {
  const struct {
    const char* name;
    // The name, then whether restacking is announced, then whether user times are. The name can
    // outrank both flags: Xfwm4 announces the same as marco yet gets another way, and Fluxbox is
    // not restacked as a pager although it announces restacking.
    Announced wm;
    RaiseWay way;
  } cases[] = {
      {"twm, or none at all", {"", false, false}, RaiseWay::kRaiseWindow},
      {"announces neither (i3)", {"i3", false, false}, RaiseWay::kRaiseWindow},
      {"mutter", {"Mutter", true, true}, RaiseWay::kRestackAsPager},
      {"muffin, a fork by another name", {"Mutter (Muffin)", true, true}, RaiseWay::kRestackAsPager},
      {"KWin", {"KWin", true, true}, RaiseWay::kRestackAsPager},
      {"openbox", {"Openbox", true, true}, RaiseWay::kRestackAsPager},
      {"marco: user times, no restack", {"Metacity (Marco)", false, true}, RaiseWay::kRaiseAsUser},
      {"a metacity by any name", {"Anything", false, true}, RaiseWay::kRaiseAsUser},
      {"xfwm4, whatever it announces", {"Xfwm4", false, true}, RaiseWay::kRestackAboveCover},
      {"fluxbox, whatever it announces", {"Fluxbox", true, false}, RaiseWay::kReassertAbove},
      {"icewm", {"IceWM 3.3.1 (Linux 6.1/x86_64)", true, true}, RaiseWay::kRestackAsPager},
  };
  for (const auto& c : cases) EXPECT_EQ(RaiseWayFor(c.wm), c.way) << c.name;
}

// The stack is listed from bottom to top, so only entries after our own window can cover it. The
// search needs our window in the list: without it the answer is None, even with an overlapping
// window there.
TEST(TopmostCovering, TheHighestViewableManagedWindowOverOurs) {
  const ScreenRect own{300, 200, 700, 420};
  // Ours spans x 300 to 1000 and y 200 to 620. The first rectangle lies wholly inside that, the
  // second starts beyond it on both axes and so covers nothing.
  const ScreenRect over{500, 300, 300, 200}, elsewhere{1200, 900, 100, 100};
  const Window kOwn = 10, kA = 11, kB = 12, kMenu = 13, kHidden = 14, kBelow = 9;
  const struct {
    const char* name;
    // Each entry holds the window, its rectangle, whether it is viewable, whether it is
    // override-redirect and, where given, whether it holds a client. That last one tells a window
    // manager's frame, which counts, from a menu, which does not.
    std::vector<StackEntry> stack;
    Window expected;
  } cases[] = {
      {"on top already", {{kBelow, over, true, false}, {kOwn, own, true, false}}, None},
      {"two over it: the higher",
       {{kOwn, own, true, false}, {kA, over, true, false}, {kB, over, true, false}}, kB},
      {"the higher one is elsewhere",
       {{kOwn, own, true, false}, {kA, over, true, false}, {kB, elsewhere, true, false}}, kA},
      {"a frame made override-redirect that holds a client counts (i3, awesome)",
       {{kOwn, own, true, false}, {kA, over, true, true, true}, {kMenu, over, true, true, false}}, kA},
      {"menus and unmapped windows do not count",
       {{kOwn, own, true, false}, {kA, over, true, false}, {kMenu, over, true, true},
        {kHidden, over, false, false}},
       kA},
      {"not in the stack", {{kA, over, true, false}}, None},
  };
  for (const auto& c : cases) EXPECT_EQ(TopmostCovering(c.stack, kOwn, own), c.expected) << c.name;
}
