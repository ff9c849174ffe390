// One row per window manager, the window's promises as columns: the outer frame where the
// settings put it, the mirror and its following the screen, back on top after a click on a
// plain window and on another always-on-top window, the keyboard focus left where the user
// clicked, the window manager's close; and at a start without settings, the box, then the
// window, then "Close App". Looked at through the X server itself (frame windows, their
// stacking, focus), so that window managers without EWMH (twm) and no window manager at all
// are measured the same way.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "harness/Fixture.h"
#include "harness/Poll.h"

namespace e2e {
namespace {

// Clear of the capture rectangle by more than a compositor's shadow around the frame.
constexpr Rect kPlacement{300, 300, 700, 420};

bool Contains(const Rect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// A row of the table, printed and recorded when the test ends.
class Row {
 public:
  explicit Row(WindowManager wm) { text_ << "| " << Name(wm); }
  void Column(const std::string& name, bool ok, const std::string& detail = "") {
    text_ << " | " << name << (ok ? " ok" : " FAIL");
    if (!ok && !detail.empty()) text_ << " (" << detail << ")";
  }
  std::string Text() const { return text_.str() + " |"; }

 private:
  std::ostringstream text_;
};

class WmTable : public OrvelTest, public ::testing::WithParamInterface<WindowManager> {
 protected:
  DesktopOptions DesktopToUse() const override { return {Server::kXvfb, GetParam()}; }
  void TearDown() override {
    std::cout << "[ wm table ] " << row_.Text() << std::endl;
    RecordProperty("row", row_.Text());
    OrvelTest::TearDown();
  }

  // The viewable client window with that name, wherever the window manager nests it.
  Window WaitForViewable(const std::string& name) {
    Window found = None;
    WaitUntil(target().StartupTimeout(), [&] {
      for (Window w : desktop().WindowsNamedAnywhere(name))
        if (desktop().Viewable(w)) found = w;
      return found != None || !ProgramRunning();
    });
    if (found == None) throw ScenarioFailure(name + " did not come up");
    return found;
  }

  int StackIndex(Window top_level) {
    const auto stack = desktop().RootStacking();
    for (size_t i = 0; i < stack.size(); ++i)
      if (stack[i] == top_level) return static_cast<int>(i);
    return -1;
  }
  bool StackedAbove(Window a, Window b) {
    const Window ta = desktop().TopLevelOf(a), tb = desktop().TopLevelOf(b);
    return ta != None && tb != None && StackIndex(ta) > StackIndex(tb);
  }

  // The frame the user sees: as the window manager announces it (mutter's, its forks' and
  // KWin's frame windows hold invisible borders for the resize handles), else the frame window.
  std::optional<Rect> VisibleFrame(Window w) {
    return desktop().Extents(w) ? desktop().OuterRect(w) : desktop().FrameRect(w);
  }

  // Whether the innermost window under the pointer is a child of `parent`.
  bool PointerInChildOf(Window parent) {
    Display* dpy = desktop().dpy();
    Window under = DefaultRootWindow(dpy), root = None, child = None;
    int root_x, root_y, x, y;
    unsigned mask;
    while (XQueryPointer(dpy, under, &root, &child, &root_x, &root_y, &x, &y, &mask) && child != None)
      under = child;
    Window up = None, *kids = nullptr;
    unsigned count = 0;
    const bool known = XQueryTree(dpy, under, &root, &up, &kids, &count);
    if (kids) XFree(kids);
    return known && up == parent;
  }

  bool HoldsFocus(Window client) {
    const Window focus = desktop().FocusWindow();
    if (focus == None || focus == PointerRoot) return false;
    return focus == client || desktop().TopLevelOf(focus) == desktop().TopLevelOf(client);
  }

  // The user's click on a window, near its bottom-right corner, where it sticks out of
  // OrvelForm. twm neither raises nor focuses on a click: there the raise twm's menu gives
  // and the focus its pointer gives.
  void ClickOn(Window other) {
    if (!SpeaksEwmh(GetParam())) {
      desktop().FocusAndRaise(other);
      return;
    }
    if (const auto r = desktop().ClientRect(other)) desktop().Click(r->x + r->width - 8, r->y + r->height - 8);
  }

  // Another window opened over part of OrvelForm and clicked, twice: each time OrvelForm comes
  // back above it within 1.5 s, and the focus stays on it all along. Columns "on top" and
  // "focus" of that kind.
  void CoverAndClick(Window w, bool always_on_top, const std::string& kind) {
    // It sticks out to the right, where the pointer is: under twm the focus follows the
    // pointer, and a raise under it would hand the focus over by twm's own rule. The pointer
    // goes there before the window comes, so that twm has dealt with it leaving OrvelForm.
    const Rect area{kPlacement.x + 400, kPlacement.y + 100, 500, 200};
    desktop().MovePointer(area.x + area.width - 8, area.y + area.height - 8);
    const Window other = desktop().CreateClientWindow(area, kind + " window", always_on_top);
    // Where it asked to be: awesome places a new window clear of the others.
    XMoveWindow(desktop().dpy(), other, area.x, area.y);
    XSync(desktop().dpy(), False);
    WaitUntil(std::chrono::seconds(2), [&] {
      const auto r = desktop().ClientRect(other);
      return r && r->x == area.x && r->y == area.y;
    });
    bool raise_ok = true, focus_ok = true;
    std::string raise_problem, focus_problem;
    for (int round = 0; round < 2 && raise_ok; ++round) {
      bool covered = false;
      for (int attempt = 0; attempt < 6 && !covered; ++attempt) {
        // marco and i3 raise on a click only a window that has not the focus yet: there, in
        // turn, the activation a taskbar sends, or a click on OrvelForm before the one on it.
        if (attempt % 3 == 1 && SpeaksEwmh(GetParam())) {
          desktop().Activate(other);
        } else if (attempt % 3 == 2 && SpeaksEwmh(GetParam())) {
          if (const auto own = desktop().ClientRect(w)) desktop().Click(own->x + 20, own->y + 20);
          WaitUntil(std::chrono::milliseconds(300), [&] { return HoldsFocus(w); });
          ClickOn(other);
        } else {
          ClickOn(other);
        }
        // A plain window stays below one that stays on top, where the window manager keeps
        // that promise itself; another always-on-top one must be seen above it first.
        covered = WaitUntil(std::chrono::milliseconds(600), [&] {
          return HoldsFocus(other) && (!always_on_top || StackedAbove(other, w));
        });
      }
      if (!covered) {
        raise_ok = false;
        raise_problem = always_on_top ? "the click never put it above OrvelForm with the focus"
                                      : "the click never gave it the focus";
        raise_problem += std::string(" (now ") + (StackedAbove(other, w) ? "above" : "below") +
                         (HoldsFocus(other) ? ", focused)" : ", not focused)");
        break;
      }
      // Sampled all along: a raise that takes the focus may hand it back a moment later.
      bool focus_left = false;
      const bool raised = WaitUntil(std::chrono::milliseconds(1500), [&] {
        if (!HoldsFocus(other)) focus_left = true;
        return StackedAbove(w, other);
      });
      WaitUntil(std::chrono::milliseconds(400), [&] {
        if (!HoldsFocus(other)) focus_left = true;
        return false;
      });
      if (!raised) {
        raise_ok = false;
        raise_problem = "round " + std::to_string(round) + ": still below it after 1.5 s";
      }
      if (focus_left && focus_ok) {
        focus_ok = false;
        focus_problem = "round " + std::to_string(round) + ": the focus left it";
      }
    }
    EXPECT_TRUE(raise_ok) << kind << " window clicked: " << raise_problem;
    EXPECT_TRUE(focus_ok) << kind << " window clicked: " << focus_problem;
    row_.Column("on top of " + kind, raise_ok, raise_problem);
    row_.Column("focus", focus_ok, focus_problem);
    XDestroyWindow(desktop().dpy(), other);
    XSync(desktop().dpy(), False);
  }

  // The window manager's own close: twm's f.delete on F9, which the desktop's .twmrc binds;
  // with no window manager, the message one would send.
  void WindowManagerClose(Window w) {
    switch (GetParam()) {
      case WindowManager::kTwm: {
        const auto client = desktop().ClientRect(w);
        if (client) desktop().Click(client->x + 20, client->y + 20);  // focus follows the pointer
        desktop().PressKey("F9");
        break;
      }
      case WindowManager::kNone: desktop().SendDeleteWindow(w); break;
      default: desktop().Close(w); break;
    }
  }

  Row row_{GetParam()};
};

TEST_P(WmTable, PlacedMirroringOnTopAndClosed) {
  WriteIni(PlacementIni(kPlacement));
  Start();
  const Window w = WaitForViewable(Design::kTitle);

  std::optional<Rect> frame;
  const bool frame_ok = WaitUntil(std::chrono::seconds(5), [&] {
    frame = VisibleFrame(w);
    return frame && *frame == kPlacement;
  });
  EXPECT_TRUE(frame_ok) << "outer frame " << (frame ? *frame : Rect{}) << ", wanted " << kPlacement;
  std::ostringstream seen;
  if (frame) seen << *frame;
  row_.Column("placement", frame_ok, seen.str());

  // The capture rectangle, then a window over it and its going, each within 1.5 s.
  row_.Column("mirror", ExpectMirror(w, 600, 200));
  const Window cover = desktop().ShowPatternWindow({0, 0, 600, 200}, 1);
  bool follows = ExpectMirror(w, 600, 200, 96, 1, std::chrono::milliseconds(1500));
  XDestroyWindow(desktop().dpy(), cover);
  XSync(desktop().dpy(), False);
  follows = ExpectMirror(w, 600, 200, 96, 0, std::chrono::milliseconds(1500)) && follows;
  row_.Column("follows", follows);

  CoverAndClick(w, false, "a plain");
  CoverAndClick(w, true, "an always-on-top");

  WindowManagerClose(w);
  const auto code = WaitForExit();
  EXPECT_TRUE(code && *code == 0) << "after the window manager's close: "
                                  << (code ? "exit code " + std::to_string(*code) : "still running");
  row_.Column("close", code && *code == 0);
}

TEST_P(WmTable, MissingSettingsBoxThenCloseApp) {
  Start();
  const Window box = WaitForViewable(target().AppTitle());
  bool box_ok = true;
  std::ostringstream problem;
  for (Window w : desktop().WindowsNamedAnywhere(Design::kTitle)) {
    if (desktop().Viewable(w)) {
      box_ok = false;
      problem << "the main window is up beside it; ";
    }
  }
  // Over the screen's middle, where the program asks for it (each window manager adds its
  // frame its own way: KWin's comes 20 px low; the exact centre is checked under openbox).
  std::optional<Rect> outer;  // framed a moment after it shows (KWin)
  const bool centred = WaitUntil(std::chrono::seconds(2), [&] {
    outer = VisibleFrame(box);
    return outer && Contains(*outer, Desktop::kScreenWidth / 2, Desktop::kScreenHeight / 2);
  });
  if (!centred) {
    box_ok = false;
    problem << "not centred: frame " << (outer ? *outer : Rect{}) << ", client "
            << desktop().ClientRect(box).value_or(Rect{});
  }
  if (SpeaksEwmh(GetParam())) {
    desktop().Activate(box);
    WaitUntil(std::chrono::seconds(3), [&] { return HoldsFocus(box); });
  } else {
    desktop().FocusAndRaise(box);
  }
  desktop().PressKey("Return");
  if (!WaitUntil(std::chrono::seconds(5), [&] { return !desktop().Viewable(box); })) {
    box_ok = false;
    problem << "Return did not dismiss it";
  }
  EXPECT_TRUE(box_ok) << problem.str();
  row_.Column("box", box_ok, problem.str());

  // Clicked once the pointer is over the button as the X server has it: the window manager
  // may still place the new window a moment after it shows (muffin, KWin), and a click where
  // it first was lands beside the button.
  const Window w = WaitForViewable(Design::kTitle);
  int x = 0, y = 0;
  const bool over = WaitUntil(std::chrono::seconds(3), [&] {
    const auto client = desktop().ClientRect(w);
    if (!client) return false;
    const Rect b = AnchoredButton(client->width, client->height, 96);
    x = client->x + b.x + b.width / 2;
    y = client->y + b.y + b.height / 2;
    desktop().MovePointer(x, y);
    return PointerInChildOf(w);  // the form's one child window is the button
  });
  ASSERT_TRUE(over) << "the pointer never got over Close App at (" << x << "," << y << ")";
  desktop().Click(x, y);
  const auto code = WaitForExit();
  EXPECT_TRUE(code && *code == 0) << "after a click on Close App: "
                                  << (code ? "exit code " + std::to_string(*code) : "still running");
  row_.Column("Close App", code && *code == 0);
}

INSTANTIATE_TEST_SUITE_P(Wm, WmTable,
                         ::testing::Values(WindowManager::kOpenbox, WindowManager::kFluxbox,
                                           WindowManager::kIcewm, WindowManager::kXfwm4,
                                           WindowManager::kXfwm4Compositor, WindowManager::kTwm,
                                           WindowManager::kKwinX11, WindowManager::kMutterX11,
                                           WindowManager::kMarco, WindowManager::kMuffin,
                                           WindowManager::kI3, WindowManager::kAwesome,
                                           WindowManager::kBspwm, WindowManager::kNone),
                         [](const auto& info) { return std::string(Name(info.param)); });

}  // namespace
}  // namespace e2e
