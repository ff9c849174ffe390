// The main window seen from outside: title, size per dpi, always-on-top, re-raise, resize, closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fstream>

#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace e2e {
namespace {

using ::testing::Contains;
using ::testing::Pair;

// X11 only: there the button is a child window whose geometry the X server knows.
void ExpectButtonChild(Desktop& desktop, Window w, const Rect& expected) {
  std::vector<Rect> children;
  for (const auto& [child, rect] : desktop.ChildRects(w)) children.push_back(rect);
  EXPECT_THAT(children, Contains(expected)) << "no child window at the anchored button's place";
}

struct DpiCase {
  int dpi;
  int client_width, client_height;
  friend void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.dpi << " dpi"; }
};

class WindowDpi : public OrvelTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(WindowDpi, HasTitleScaledClientSizeAndAlwaysOnTopState) {
  const DpiCase& c = GetParam();
  const Window w = StartWithoutIni({}, c.dpi);
  EXPECT_EQ(desktop().NetWmName(w), Design::kTitle);
  EXPECT_EQ(desktop().WmName(w), Design::kTitle);
  const auto client = desktop().ClientRect(w);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->width, c.client_width);
  EXPECT_EQ(client->height, c.client_height);
  EXPECT_THAT(desktop().NetWmState(w), Contains("_NET_WM_STATE_ABOVE"));
  if (!target().IsWine()) {
    ExpectButtonChild(desktop(), w, AnchoredButton(c.client_width, c.client_height, c.dpi));
  }
}

INSTANTIATE_TEST_SUITE_P(Dpi, WindowDpi,
                         ::testing::Values(DpiCase{96, 665, 354}, DpiCase{144, 998, 531}),
                         [](const auto& info) { return "At" + std::to_string(info.param.dpi); });

using WindowBehaviour = OrvelTest;

// Where a window is in the window manager's stacking order, bottom first; -1 when not listed.
int StackPosition(Desktop& desktop, Window x) {
  const auto stack = desktop.ClientsStacking();
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == x) return static_cast<int>(i);
  return -1;
}

// Puts other above w, active; tried again if w's own raise got in between.
bool Cover(Desktop& desktop, Window w, Window other) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    desktop.Activate(other);
    if (WaitUntil(std::chrono::milliseconds(600), [&] {
          return StackPosition(desktop, w) >= 0 &&
                 StackPosition(desktop, other) > StackPosition(desktop, w) &&
                 desktop.ActiveWindow() == other;
        })) {
      return true;
    }
  }
  return false;
}

TEST_F(WindowBehaviour, ReRaisesItselfAboveAnotherAlwaysOnTopWindowWithinASecond) {
  const Window w = StartPlaced();
  const auto client = desktop().ClientRect(w);
  ASSERT_TRUE(client);
  const Window other = desktop().CreateAlwaysOnTopWindow(
      {client->x + 40, client->y + 40, 300, 200}, "another always-on-top window");
  auto position = [&](Window x) { return StackPosition(desktop(), x); };
  auto cover = [&] { return Cover(desktop(), w, other); };
  // Twice: the raise comes back every second, not once.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(cover()) << "round " << round << ": the other window never got above OrvelForm";
    const auto covered = Clock::now();
    // The raise timer runs every second; a little over that allows for a busy machine.
    EXPECT_TRUE(WaitUntil(std::chrono::milliseconds(1500), [&] { return position(w) > position(other); }))
        << "round " << round << ": OrvelForm still below the other window after 1.5 s";
    RecordProperty("raise_seconds_round" + std::to_string(round), std::to_string(SecondsSince(covered)));
    if (!target().IsWine()) {
      EXPECT_FALSE(WaitUntil(std::chrono::milliseconds(300),
                             [&] { return desktop().ActiveWindow() != other; }))
          << "the raise took the focus from the other window";
    }
  }
  XDestroyWindow(desktop().dpy(), other);
  XSync(desktop().dpy(), False);
}

TEST_F(WindowBehaviour, ResizedWindowIsFilledByThePictureAndKeepsTheButtonAnchored) {
  const Window w = StartPlaced();
  ExpectMirror(w, 600, 200);
  // Larger than designed, still clear of the 600 x 200 capture rectangle.
  const Rect resized{640, 420, 900, 640};
  desktop().MoveResizeOuter(w, resized);
  ASSERT_TRUE(OuterFrameBecomes(w, resized));
  ExpectMirror(w, 600, 200);
  if (!target().IsWine()) {
    const auto client = desktop().ClientRect(w);
    ASSERT_TRUE(client);
    ExpectButtonChild(desktop(), w, AnchoredButton(client->width, client->height, 96));
  }
}

enum class CloseBy {
  kClickOnCloseApp,
  kSpaceOnFocusedButton,
  kEnterOnFocusedButton,
  kWindowManager,
  kWindowDestroyedByAnotherClient,
};

class WindowClose : public OrvelTest, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(WindowClose, EndsTheProgramWithExitCodeZero) {
  const Window w = StartPlaced();
  ExpectMirror(w, 600, 200);  // running: ticks and all
  switch (GetParam()) {
    case CloseBy::kClickOnCloseApp: {
      const auto client = desktop().ClientRect(w);
      ASSERT_TRUE(client);
      const Rect b = AnchoredButton(client->width, client->height, 96);
      desktop().Click(client->x + b.x + b.width / 2, client->y + b.y + b.height / 2);
      break;
    }
    case CloseBy::kSpaceOnFocusedButton:
    case CloseBy::kEnterOnFocusedButton:
      // The button has the keyboard focus from the start.
      desktop().Activate(w);
      ASSERT_TRUE(WaitUntil(std::chrono::seconds(3), [&] { return desktop().ActiveWindow() == w; }));
      desktop().PressKey(GetParam() == CloseBy::kSpaceOnFocusedButton ? "space" : "Return");
      break;
    case CloseBy::kWindowManager:
      desktop().Close(w);
      break;
    case CloseBy::kWindowDestroyedByAnotherClient:
      // As xkill's gentler cousins do; the program must not go on drawing on nothing.
      if (target().IsWine()) GTEST_SKIP() << "Wine's own windows are Wine's to mend";
      XDestroyWindow(desktop().dpy(), w);
      XSync(desktop().dpy(), False);
      break;
  }
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "still running " << target().ExitTimeout().count() << " ms later";
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowClose,
                         ::testing::Values(CloseBy::kClickOnCloseApp, CloseBy::kSpaceOnFocusedButton,
                                           CloseBy::kEnterOnFocusedButton, CloseBy::kWindowManager,
                                           CloseBy::kWindowDestroyedByAnotherClient),
                         [](const auto& info) {
                           switch (info.param) {
                             case CloseBy::kClickOnCloseApp: return "ClickOnCloseApp";
                             case CloseBy::kSpaceOnFocusedButton: return "SpaceOnFocusedButton";
                             case CloseBy::kEnterOnFocusedButton: return "EnterOnFocusedButton";
                             case CloseBy::kWindowManager: return "WindowManagerClose";
                             case CloseBy::kWindowDestroyedByAnotherClient:
                               return "WindowDestroyedByAnotherClient";
                           }
                           return "";
                         });

TEST_F(WindowBehaviour, EndsPromptlyWithAMessageWhenTheXServerGoesAway) {
  if (target().IsWine()) GTEST_SKIP() << "how Wine reacts to a lost display is Wine's own";
  const Window w = StartPlaced();
  ExpectMirror(w, 600, 200);
  const size_t output_before = ProgramOutput().size();
  desktop().Shutdown();
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "still running " << target().ExitTimeout().count() << " ms after the X server ended";
  EXPECT_GT(ProgramOutput().size(), output_before) << "nothing said on stderr";
}

long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> value;
      return value;
    }
  }
  return value;
}

// A capture size past what the picture or its stretch can take: one clear box, then the
// window, plain. 32767 is a size the X server accepts but its stretch cannot draw from, and
// under Wine a picture past 2 GiB drops the display connection; 21846 is the first side the
// X11 stretch cannot draw into a window one pixel wide.
struct HugeSize {
  const char* name;
  std::vector<std::string> args;
  bool on_wine;  // the same limit holds for Orvel.exe
  friend void PrintTo(const HugeSize& c, std::ostream* os) { *os << c.name; }
};

class WindowHugeCaptureSize : public OrvelTest, public ::testing::WithParamInterface<HugeSize> {};

TEST_P(WindowHugeCaptureSize, ShowsAnErrorBoxAndTheWindowStillComesUp) {
  if (target().IsWine() && !GetParam().on_wine) GTEST_SKIP() << "the X11 stretch's limit";
  WriteIni(PlacementIni(kAwayFromCapture));
  Start(GetParam().args);
  const Window box = WaitForBox();
  EXPECT_EQ(ViewableBoxes().size(), 1u);
  DismissBox(box);
  const Window w = WaitForMainWindow();
  // The picture set-up failed, so the timers never started: no further box, no crash.
  EXPECT_FALSE(WaitUntil(std::chrono::milliseconds(1500),
                         [&] { return !ProgramRunning() || !ViewableBoxes().empty(); }))
      << (ProgramRunning() ? "another box came up" : "the program ended");
  EXPECT_LT(PeakResidentKiB(program_pid()), 1024L * 1024) << "peak resident memory in KiB";
  desktop().Close(w);
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "did not end after the window manager's close";
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowHugeCaptureSize,
                         ::testing::Values(HugeSize{"Side100000", {"100000", "100000"}, true},
                                           HugeSize{"Side32767", {"32767", "32767"}, true},
                                           HugeSize{"Wide21846", {"21846", "10"}, false},
                                           HugeSize{"Tall21846", {"10", "21846"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OddSize {
  const char* name;
  std::vector<std::string> args;
  friend void PrintTo(const OddSize& c, std::ostream* os) { *os << c.name; }
};

class WindowOddSize : public OrvelTest, public ::testing::WithParamInterface<OddSize> {};

// Sizes are passed on unchecked: whatever the picture shows, the program keeps running.
TEST_P(WindowOddSize, ZeroOrNegativeCaptureSizeNeverCrashes) {
  const Window w = StartPlaced(GetParam().args);
  const auto client = desktop().ClientRect(w);
  ASSERT_TRUE(client);
  // The raise timer's turn comes after some 25 of the capture timer's: once it has lifted
  // the window back above another one, those ticks have run.
  const Window other = desktop().CreateAlwaysOnTopWindow(
      {client->x + 40, client->y + 40, 300, 200}, "another always-on-top window");
  ASSERT_TRUE(Cover(desktop(), w, other)) << "the other window never got above OrvelForm";
  auto raised = [&] { return StackPosition(desktop(), w) > StackPosition(desktop(), other); };
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(5),
                        [&] { return !ProgramRunning() || !ViewableBoxes().empty() || raised(); }));
  EXPECT_TRUE(ProgramRunning()) << "the program ended";
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
  EXPECT_TRUE(raised()) << "the window was not raised: the timers did not run";
  XDestroyWindow(desktop().dpy(), other);
  XSync(desktop().dpy(), False);
  desktop().Close(w);
  const auto code = WaitForExit();
  ASSERT_TRUE(code) << "did not end after the window manager's close";
  EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOddSize,
                         ::testing::Values(OddSize{"Zero", {"0", "0"}}, OddSize{"Negative", {"-5", "-7"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
