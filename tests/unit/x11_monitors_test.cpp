// Which rectangle is the primary display, from what RandR and Xinerama say.
#include <gtest/gtest.h>

#include "platform/x11/loop_monitors.h"

using platform::x11::ChoosePrimary;
using platform::x11::DisplayLayout;
using platform::x11::ScreenRect;

namespace {

// Two screens side by side: the left one ends at x = 1280, where the right one begins, and the
// root spans both, 1280 + 1920 = 3200 wide and as high as the taller. All three differ, so a row
// expecting one screen cannot pass by falling through to the root.
constexpr ScreenRect kRoot{0, 0, 3200, 1200};
constexpr ScreenRect kLeft{0, 0, 1280, 1024};
constexpr ScreenRect kRight{1280, 0, 1920, 1200};

// Connection and CRTC are set apart, so a row can have a disconnected output that still carries a
// rectangle, or a connected one with none; both must be passed over.
DisplayLayout::Output Output(bool connected, std::optional<ScreenRect> crtc) { return {connected, crtc}; }

}  // namespace

// Rows mostly make a lower-ranked source name another rectangle than the expected one, so a wrong
// order shows. In the first, the flagged monitor is kRight while the primary output and head 0
// both say kLeft.
TEST(ChoosePrimary, FollowsMonitorsThenPrimaryOutputThenXWaylandsOriginThenXineramaThenRoot) {
  const struct {
    const char* name;
    // In order: monitors with their primary flag, the primary output, Xinerama's heads, the root,
    // and last whether the server is XWayland, which only the XWayland rows spell out. The origin
    // rule depends on that last one: unflagged kRight and kLeft with head 0 kRight give kLeft
    // under XWayland, but kRight without it.
    DisplayLayout layout;
    ScreenRect primary;
  } cases[] = {
      {"primary monitor on the right",
       {{{kLeft, false}, {kRight, true}}, Output(true, kLeft), {kLeft, kRight}, kRoot},
       kRight},
      {"primary monitor listed first",
       {{{kRight, true}, {kLeft, false}}, std::nullopt, {}, kRoot},
       kRight},
      {"no monitor flagged: the primary output's CRTC",
       {{{kLeft, false}, {kRight, false}}, Output(true, kRight), {kLeft, kRight}, kRoot},
       kRight},
      {"no monitor flagged, no primary output: Xinerama's head 0",
       {{{kLeft, false}, {kRight, false}}, std::nullopt, {kRight, kLeft}, kRoot},
       kRight},
      {"primary output disconnected: Xinerama's head 0",
       {{}, Output(false, kLeft), {kRight, kLeft}, kRoot},
       kRight},
      {"primary output without a CRTC: Xinerama's head 0",
       {{}, Output(true, std::nullopt), {kRight, kLeft}, kRoot},
       kRight},
      {"primary output without a CRTC, no Xinerama: the root",
       {{}, Output(true, std::nullopt), {}, kRoot},
       kRoot},
      {"a flagged monitor of no size does not count",
       {{{ScreenRect{1280, 0, 0, 0}, true}}, Output(true, kRight), {}, kRoot},
       kRight},
      {"Xinerama only, head 0 on the right",
       {{}, std::nullopt, {kRight, kLeft}, kRoot},
       kRight},
      {"nothing but the root",
       {{}, std::nullopt, {}, kRoot},
       kRoot},
      {"nothing at all", {}, ScreenRect{0, 0, 0, 0}},
      // XWayland lists its outputs in the compositor's order; the screen is read from the one
      // at the layout's origin unless one is flagged, and the place must name the same.
      {"XWayland, none flagged: the monitor at the origin, not head 0",
       {{{kRight, false}, {kLeft, false}}, std::nullopt, {kRight, kLeft}, kRoot, true},
       kLeft},
      {"XWayland without RandR 1.5 monitors: the head at the origin",
       {{}, std::nullopt, {kRight, kLeft}, kRoot, true},
       kLeft},
      {"XWayland, one flagged off the origin: the flagged one",
       {{{kLeft, false}, {kRight, true}}, Output(true, kRight), {kRight, kLeft}, kRoot, true},
       kRight},
      {"XWayland, its primary output off the origin: that output",
       {{{kLeft, false}, {kRight, false}}, Output(true, kRight), {kLeft, kRight}, kRoot, true},
       kRight},
      {"XWayland, nothing at the origin: head 0",
       {{{ScreenRect{10, 0, 1280, 1024}, false}}, std::nullopt, {kRight}, kRoot, true},
       kRight},
  };
  for (const auto& c : cases) {
    const ScreenRect got = ChoosePrimary(c.layout);
    // A mismatch does not end the loop, so one run reports each wrong row by its name.
    EXPECT_EQ(got, c.primary) << c.name << ": got (" << got.x << "," << got.y << " " << got.width
                              << "x" << got.height << ")";
  }
}
