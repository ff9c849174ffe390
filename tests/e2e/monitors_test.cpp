// Two monitors, the primary on the right (a 1280 x 1024 one at the root's (0,0), the primary
// 1920 x 1200 at (1280,0)), on three kinds of X server: one row per desktop, the primary's
// promises as columns. Desktop coordinates have the primary's top-left at (0,0), so the
// capture starts there, the settings place the window relative to it (negative values reach
// the left monitor), and the missing-settings box is centred on it. Under Wine the same.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Outer frames in desktop coordinates, and where they are on the root.
constexpr Rect kOnLeftMonitor{-1000, 300, 700, 420};  // root (280,300): wholly on LEFT
constexpr Rect kOnPrimary{200, 400, 700, 420};        // root (1480,400): clear of the capture

Rect OnRoot(const Rect& desktop_rect) {
  return {desktop_rect.x + kPrimaryMonitor.x, desktop_rect.y + kPrimaryMonitor.y,
          desktop_rect.width, desktop_rect.height};
}

class MonitorTable : public OrvelTest, public ::testing::WithParamInterface<Server> {
 protected:
  DesktopOptions DesktopToUse() const override { return {GetParam(), WindowManager::kOpenbox}; }

  // Closes the window the way the window manager does and waits for a clean exit.
  void CloseAndWait(Window w) {
    desktop().Close(w);
    const auto code = WaitForExit();
    if (!code || *code != 0) throw ScenarioFailure("the program did not end cleanly after the close");
  }
};

TEST_P(MonitorTable, CapturePlacementAndBoxFollowThePrimary) {
  std::ostringstream row;
  row << "| " << Name(GetParam()) << (target().IsWine() ? " (wine)" : "");

  // Columns 1 and 2: on the left monitor by a negative ScreenXPos, mirroring the primary.
  WriteIni(PlacementIni(kOnLeftMonitor));
  Start();
  Window w = WaitForMainWindow();
  const auto left = OuterFrameBecomes(w, OnRoot(kOnLeftMonitor));
  const bool left_ok = left;
  EXPECT_TRUE(left) << "ScreenXPos=" << kOnLeftMonitor.x;
  const bool capture_ok = ExpectMirror(w, 600, 200);
  row << " | capture " << (capture_ok ? "ok" : "FAIL") << " | negative x " << (left_ok ? "ok" : "FAIL");
  if (!left_ok) {
    if (const auto seen = desktop().OuterRect(w)) row << " " << *seen;
  }
  CloseAndWait(w);

  // Column 3: inside the primary.
  WriteIni(PlacementIni(kOnPrimary));
  Start();
  w = WaitForMainWindow();
  const auto on_primary = OuterFrameBecomes(w, OnRoot(kOnPrimary));
  const bool primary_ok = on_primary;
  EXPECT_TRUE(on_primary) << "ScreenXPos=" << kOnPrimary.x;
  row << " | positive x " << (primary_ok ? "ok" : "FAIL");
  if (!primary_ok) {
    if (const auto seen = desktop().OuterRect(w)) row << " " << *seen;
  }
  CloseAndWait(w);

  // Column 4: no settings file, and the box in the middle of the primary.
  fs::remove(IniPath());
  Start();
  const Window box = WaitForBox();
  std::optional<Rect> outer;
  const int cx = kPrimaryMonitor.x + kPrimaryMonitor.width / 2;
  const int cy = kPrimaryMonitor.y + kPrimaryMonitor.height / 2;
  const bool box_ok = WaitUntil(std::chrono::seconds(2), [&] {
    outer = desktop().OuterRect(box);
    return outer && std::abs(outer->x + outer->width / 2 - cx) <= 16 &&
           std::abs(outer->y + outer->height / 2 - cy) <= 16;
  });
  EXPECT_TRUE(box_ok) << "the box at " << (outer ? *outer : Rect{}) << ", its centre wanted at ("
                      << cx << "," << cy << ")";
  row << " | box " << (box_ok ? "ok" : "FAIL");
  if (!box_ok && outer) row << " " << *outer;
  row << " |";
  DismissBox(box);
  WaitForMainWindow();
  std::cout << "[ monitor table ] " << row.str() << std::endl;
  RecordProperty("row", row.str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, MonitorTable,
                         ::testing::Values(Server::kXvfbMonitors, Server::kXorgOutputs,
                                           Server::kXorgXinerama),
                         [](const auto& info) { return std::string(Name(info.param)); });


// The layout changes while the program runs, as RandR reports it (or, for monitors set by
// hand, does not): within a second the capture is at the primary's corner again, and the
// program neither ends nor puts up a box. The capture is 800 x 450 here, larger than the
// smallest screen below; the window sits low on the left monitor, clear of every capture.
struct LayoutStep {
  const char* what;
  std::vector<std::vector<std::string>> xrandr;  // commands, in order
  Rect primary;                                  // where it is afterwards, on the root
  bool check_picture = true;                     // false: the rectangle is not wholly on screen
};

std::vector<LayoutStep> StepsFor(Server server) {
  const Rect moved{1600, 300, 1600, 900};
  if (server == Server::kXvfbMonitors) {
    return {
        {"the primary moves and shrinks",
         {{"--delmonitor", "PRIM"}, {"--setmonitor", "*PRIM", "1600/423x900/238+1600+300", "none"}},
         moved},
        {"the left monitor becomes the primary",
         {{"--delmonitor", "PRIM"}, {"--setmonitor", "PRIM", "1920/508x1200/318+1280+0", "none"},
          {"--delmonitor", "LEFT"}, {"--setmonitor", "*LEFT", "1280/338x1024/270+0+0", "screen"}},
         kLeftMonitor},
        {"a monitor is removed, the other made primary",
         {{"--delmonitor", "LEFT"}, {"--delmonitor", "PRIM"},
          {"--setmonitor", "*PRIM", "1920/508x1200/318+1280+0", "screen"}},
         kPrimaryMonitor},
        {"a monitor is added on the left",
         {{"--setmonitor", "LEFT", "1280/338x1024/270+0+0", "none"}},
         kPrimaryMonitor},
        // No monitor primary and no primary output: Xinerama's head 0, the first monitor.
        {"no monitor is primary any more, so the first of Xinerama's heads is",
         {{"--delmonitor", "PRIM"}, {"--setmonitor", "PRIM", "1920/508x1200/318+1280+0", "screen"}},
         kLeftMonitor},
        {"that head's monitor is removed",
         {{"--delmonitor", "LEFT"}},
         kPrimaryMonitor},
    };
  }
  return {
      {"the primary moves, the screen grows",
       {{"--fb", "3520x1500", "--output", "DUMMY1", "--mode", "1920x1200_60.00", "--pos", "1600x300"}},
       Rect{1600, 300, 1920, 1200}},
      {"the left output becomes the primary", {{"--output", "DUMMY0", "--primary"}}, kLeftMonitor},
      {"the left output goes, the screen shrinks below the capture",
       {{"--output", "DUMMY1", "--off"},
        {"--output", "DUMMY0", "--mode", "640x480", "--pos", "0x0", "--primary", "--fb", "640x480"}},
       Rect{0, 0, 640, 480},
       false},
      {"both outputs come back, the right one primary",
       {{"--fb", "3200x1200", "--output", "DUMMY0", "--mode", "1280x1024_60.00", "--pos", "0x0"},
        {"--output", "DUMMY1", "--mode", "1920x1200_60.00", "--pos", "1280x0", "--primary"},
        {"--query"}},
       kPrimaryMonitor},
  };
}

class MonitorChanges : public MonitorTable {};

TEST_P(MonitorChanges, TheCaptureFollowsThePrimaryWithinASecond) {
  if (target().IsWine()) GTEST_SKIP() << "how Wine follows a layout change is Wine's own";
  WriteIni(PlacementIni({-1200, 560, 700, 420}));  // root (80,560), low on the left monitor
  Start({"800", "450"});
  const Window w = WaitForMainWindow();
  ExpectMirror(w, 800, 450);
  for (const LayoutStep& step : StepsFor(GetParam())) {
    SCOPED_TRACE(step.what);
    for (const auto& command : step.xrandr) ASSERT_TRUE(desktop().Xrandr(command)) << "xrandr failed";
    desktop().set_primary(step.primary);
    if (step.check_picture) {
      ExpectMirror(w, 800, 450, 96, 0, std::chrono::milliseconds(1500));
    }
    EXPECT_FALSE(WaitUntil(std::chrono::milliseconds(step.check_picture ? 100 : 1500),
                           [&] { return !ProgramRunning() || !ViewableBoxes().empty(); }))
        << (ProgramRunning() ? "a box came up" : "the program ended");
  }
  desktop().Close(w);
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "did not end after the window manager's close";
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, MonitorChanges,
                         ::testing::Values(Server::kXvfbMonitors, Server::kXorgOutputs),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace e2e
