// One row per window manager, the window's promises as columns: the outer frame where the
// settings put it, the raise above another always-on-top window, the keyboard focus left
// where the user types, and the window manager's close ending the program with code 0.
// Looked at through the X server itself (frame windows, stacking, focus), so that window
// managers without EWMH (twm) and no window manager at all are measured the same way.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <iostream>
#include <sstream>

#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace e2e {
namespace {

constexpr Rect kPlacement{300, 200, 700, 420};

class WmTable : public OrvelTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  DesktopOptions DesktopToUse() const override { return {Server::kXvfb, GetParam()}; }

  // The viewable client window named OrvelForm, wherever the window manager nests it.
  Window WaitForOrvelForm() {
    Window found = None;
    WaitUntil(target().StartupTimeout(), [&] {
      for (Window w : desktop().WindowsNamedAnywhere(Design::kTitle))
        if (desktop().Viewable(w)) found = w;
      return found != None || !ProgramRunning();
    });
    if (found == None) throw ScenarioFailure("OrvelForm did not come up");
    return found;
  }

  int StackIndex(Window top_level) {
    const auto stack = desktop().RootStacking();
    for (size_t i = 0; i < stack.size(); ++i)
      if (stack[i] == top_level) return static_cast<int>(i);
    return -1;
  }

  bool HoldsFocus(Window client) {
    const Window focus = desktop().FocusWindow();
    if (focus == None || focus == PointerRoot) return false;
    return focus == client || desktop().TopLevelOf(focus) == desktop().TopLevelOf(client);
  }
};

// twm runs its own close (f.delete) on F9, which the desktop's .twmrc binds.
void WindowManagerClose(Desktop& desktop, Window w) {
  switch (desktop.options().wm) {
    case WindowManager::kTwm: {
      const auto client = desktop.ClientRect(w);
      if (client) desktop.Click(client->x + 20, client->y + 20);  // focus follows the pointer
      desktop.PressKey("F9");
      break;
    }
    case WindowManager::kNone:
      // No window manager to ask: the message it would send.
      desktop.SendDeleteWindow(w);
      break;
    default:
      desktop.Close(w);
      break;
  }
}

TEST_P(WmTable, FrameRaiseFocusClose) {
  WriteIni(PlacementIni(kPlacement));
  Start();
  const Window w = WaitForOrvelForm();
  std::ostringstream row;
  row << "| " << Name(GetParam());

  // Column 1: the outer frame, as the X server has the frame window.
  std::optional<Rect> frame;
  const bool frame_ok = WaitUntil(std::chrono::seconds(5), [&] {
    frame = desktop().FrameRect(w);
    return frame && *frame == kPlacement;
  });
  EXPECT_TRUE(frame_ok) << "outer frame " << (frame ? *frame : Rect{}) << ", wanted " << kPlacement;
  row << " | frame " << (frame_ok ? "ok" : "FAIL");
  if (frame && !frame_ok) row << " " << *frame;

  // Columns 2 and 3: covered by another always-on-top window that has the keyboard focus,
  // OrvelForm comes back on top within the second, and the focus stays where it was. The
  // other window sticks out to the right, where the pointer is: under twm the focus follows
  // the pointer, and a raise under it would hand the focus over by twm's own rule. The
  // pointer goes there before the window comes, so that twm has dealt with it leaving
  // OrvelForm (the focus to PointerRoot) before the other window is given the focus.
  const Rect other_area{kPlacement.x + 400, kPlacement.y + 100, 500, 200};
  desktop().MovePointer(other_area.x + other_area.width - 8, other_area.y + other_area.height - 8);
  const Window other = desktop().CreateAlwaysOnTopWindow(other_area, "another always-on-top window");
  const Window own_top = desktop().TopLevelOf(w);
  bool raise_ok = true, focus_ok = true;
  std::string raise_problem, focus_problem;
  for (int round = 0; round < 2 && raise_ok; ++round) {
    bool covered = false;
    for (int attempt = 0; attempt < 5 && !covered; ++attempt) {
      desktop().FocusAndRaise(other);
      covered = WaitUntil(std::chrono::milliseconds(600), [&] {
        const Window other_top = desktop().TopLevelOf(other);
        return other_top != None && StackIndex(other_top) > StackIndex(own_top) && HoldsFocus(other);
      });
    }
    if (!covered) {
      raise_ok = false;
      raise_problem = "the other window never got above OrvelForm with the focus";
      break;
    }
    // Sampled all along: a raise that takes the focus may hand it back a moment later.
    bool focus_left = false;
    const bool raised = WaitUntil(std::chrono::milliseconds(1500), [&] {
      if (!HoldsFocus(other)) focus_left = true;
      return StackIndex(own_top) > StackIndex(desktop().TopLevelOf(other));
    });
    WaitUntil(std::chrono::milliseconds(400), [&] {
      if (!HoldsFocus(other)) focus_left = true;
      return false;
    });
    if (!raised) {
      raise_ok = false;
      raise_problem = "round " + std::to_string(round) + ": still below the other window after 1.5 s";
    }
    if (focus_left && focus_ok) {
      focus_ok = false;
      focus_problem = "round " + std::to_string(round) + ": the focus left the window the user types in";
    }
  }
  EXPECT_TRUE(raise_ok) << raise_problem;
  EXPECT_TRUE(focus_ok) << focus_problem;
  row << " | raise " << (raise_ok ? "ok" : "FAIL") << " | focus " << (focus_ok ? "ok" : "FAIL");
  XDestroyWindow(desktop().dpy(), other);
  XSync(desktop().dpy(), False);

  // Column 4: the window manager's close.
  WindowManagerClose(desktop(), w);
  const auto code = WaitForExit();
  EXPECT_TRUE(code && *code == 0) << "after the window manager's close: "
                                  << (code ? "exit code " + std::to_string(*code) : "still running");
  row << " | close " << (code && *code == 0 ? "ok" : "FAIL") << " |";
  std::cout << "[ wm table ] " << row.str() << std::endl;
  RecordProperty("row", row.str());
}

INSTANTIATE_TEST_SUITE_P(Wm, WmTable,
                         ::testing::Values(WindowManager::kOpenbox, WindowManager::kFluxbox,
                                           WindowManager::kIcewm, WindowManager::kXfwm4,
                                           WindowManager::kXfwm4Compositor, WindowManager::kTwm,
                                           WindowManager::kNone),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace e2e
