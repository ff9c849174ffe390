// The X11 message box on a real X server (CTest gives it a private Xvfb, no window manager):
// whatever text comes from outside, the box and its OK button lie on the screen and it goes
// at once when asked, or when another client destroys it; the program's own texts are laid
// out exactly as they wrap.
#include <gtest/gtest.h>
// After GoogleTest: Xlib's None and Bool macros would rename its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/route_table.h"
#include "platform/x11/window_text.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

// The box's process passes this caption to ShowErrorBox and FindBox looks for it from the test's
// process. Nothing else tells the test which window to measure.
constexpr char kCaption[] = "BoxTest";

// Appends whole pieces only, so a multi-byte character is never split and the result can run past
// `bytes` by up to one piece less a byte. "denied\n" asked for 2097152 bytes gives 299594 pieces,
// 2097158 bytes. An empty piece would loop forever.
std::string Repeat(const std::string& piece, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  // Shared edges count as inside: a box exactly as large as the screen passes.
  bool Inside(const Rect& outer) const {
    return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
           y + height <= outer.y + outer.height;
  }
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.width << "x" << r.height << " at " << r.x << "," << r.y;
}

Rect RootRect(Display* dpy, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, w, &a);
  int x = 0, y = 0;
  Window child = None;
  // The attributes give a position relative to the parent window. The OK button's parent is the
  // box, so its corner is translated to root coordinates before it can be compared with the
  // screen.
  XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

// The viewable top-level window captioned kCaption, or None.
Window FindBox(Display* dpy) {
  Window root = None, parent = None, *children = nullptr;
  unsigned count = 0;
  Window found = None;
  // Lists direct children of the root only. That is enough while no window manager puts top-level
  // windows into frames of its own.
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    XWindowAttributes a{};
    if (XFetchName(dpy, children[i], &name) && name) {
      // A window that exists but is not yet mapped is passed over, so the caller keeps polling
      // until the box can be seen.
      if (std::string(name) == kCaption && XGetWindowAttributes(dpy, children[i], &a) &&
          a.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Kills the box's process at the end of a test that did not see it go.
struct Reap {
  pid_t pid;
  ~Reap() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The box the child process shows, once it is viewable; None with the reason otherwise.
Window WaitForBoxOf(Display* dpy, pid_t child, std::string& why) {
  Window box = None;
  for (const auto end = Clock::now() + std::chrono::seconds(10); box == None && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    box = FindBox(dpy);
  }
  if (box != None) return box;
  int status = 0;
  const bool ended = waitpid(child, &status, WNOHANG) == child;
  why = std::string("no box within 10 s") +
        (!ended                ? ""
         : WIFSIGNALED(status) ? "; the box's process died of signal " + std::to_string(WTERMSIG(status))
                               : "; the box's process ended with " + std::to_string(WEXITSTATUS(status)));
  return None;
}

// Whether the child ended with code 0 within the time.
bool EndsWithZeroWithin(pid_t child, std::chrono::milliseconds within) {
  int status = -1;
  for (const auto end = Clock::now() + within; Clock::now() < end;) {
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct OutsideText {
  const char* name;
  std::string text;
  // GoogleTest prints a parameter through this, so a failure shows the case's name instead of
  // megabytes of text.
  friend void PrintTo(const OutsideText& c, std::ostream* os) { *os << c.name; }
};

class X11MessageBoxOutsideText : public ::testing::TestWithParam<OutsideText> {};

TEST_P(X11MessageBoxOutsideText, LiesOnTheScreenWithItsOkButtonAndGoesWhenAsked) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TApplication application;
    Application = &application;
    application.Initialize();
    detail::ShowErrorBox("The desktop's portal failed: " + GetParam().text, kCaption);
    _exit(0);
  }
  const Reap reap{child};
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  std::string why;
  const Window box = WaitForBoxOf(dpy, child, why);
  ASSERT_NE(box, None) << why;
  const Rect screen{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
  const Rect box_rect = RootRect(dpy, box);
  EXPECT_TRUE(box_rect.Inside(screen)) << "box " << box_rect << " on a screen " << screen;
  Window root = None, parent = None, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(dpy, box, &root, &parent, &children, &count));
  ASSERT_EQ(count, 1u) << "the OK button's window";
  const Rect ok = RootRect(dpy, children[0]);
  XFree(children);
  EXPECT_TRUE(ok.Inside(screen)) << "OK button " << ok << " on a screen " << screen;
  EXPECT_TRUE(ok.Inside(box_rect)) << "OK button " << ok << " in a box " << box_rect;

  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = box;
  close.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  XSendEvent(dpy, box, False, NoEventMask, &close);
  XSync(dpy, False);
  EXPECT_TRUE(EndsWithZeroWithin(child, std::chrono::seconds(3))) << "the box did not go within 3 s";
  XCloseDisplay(dpy);
}

// Each text strains the layout differently: many words, one word with no place to break, very many
// lines, a run of blanks between two letters, and over a million combining accents (U+0301, two
// bytes each) on a single letter.
INSTANTIATE_TEST_SUITE_P(
    Texts, X11MessageBoxOutsideText,
    ::testing::Values(OutsideText{"WordsOf2MB", Repeat("denied by policy ", 2 << 20)},
                      OutsideText{"WordsOf100KB", Repeat("denied by policy ", 100 << 10)},
                      OutsideText{"OneWordOf2MB", Repeat("x", 2 << 20)},
                      OutsideText{"LinesOf2MB", Repeat("denied\n", 2 << 20)},
                      OutsideText{"BlanksOf2MB", "a" + Repeat(" ", 2 << 20) + "b"},
                      OutsideText{"AccentsOf2MB", "a" + Repeat("\xCC\x81", 2 << 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// A box another client destroys (xdotool windowclose, a session tool) is dismissed as OK
// would be, whether it came up before the loop ran (the missing settings file) or from a tick
// of the running loop (a capture that failed); the loop goes on, with no error from the
// windows that went.
enum class ShownFrom { kStart, kTick };
void PrintTo(ShownFrom from, std::ostream* os) { *os << (from == ShownFrom::kStart ? "AtStart" : "FromATick"); }

void ShowBoxThenRunTheLoop(ShownFrom from) {
  TApplication application;
  Application = &application;
  application.Initialize();
  bool shown = false, gave_up = false;
  int ticks_after = 0;
  std::string error;
  const auto show = [&] {
    shown = true;
    detail::ShowMessageBox("ERROR:  no CorVnae.ini found", kCaption, -1, -1);
    error = x11::TakeUntrappedError();
  };
  TTimer tick(&application, TTimerDesign{.Enabled = true, .Interval = 20});
  tick.OnTimer = [&](TObject*) {
    if (shown) {
      ++ticks_after;
    } else {
      show();
    }
  };
  if (from == ShownFrom::kStart) show();
  TTimer deadline(&application, TTimerDesign{.Enabled = true, .Interval = 5000});
  deadline.OnTimer = [&](TObject*) { gave_up = true; };
  x11::RunMainLoop([&] { return ticks_after >= 5 || gave_up; });
  if (!error.empty()) std::fprintf(stderr, "an X error after the box went: %s\n", error.c_str());
  _exit(error.empty() && !gave_up ? 0 : 1);
}

class X11MessageBoxDestroyed : public ::testing::TestWithParam<ShownFrom> {};

TEST_P(X11MessageBoxDestroyed, ByAnotherClientIsDismissedAndTheLoopGoesOn) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) ShowBoxThenRunTheLoop(GetParam());
  const Reap reap{child};
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr);
  std::string why;
  const Window box = WaitForBoxOf(dpy, child, why);
  ASSERT_NE(box, None) << why;
  XDestroyWindow(dpy, box);
  XSync(dpy, False);
  EXPECT_TRUE(EndsWithZeroWithin(child, std::chrono::seconds(3)))
      << "the program did not go on within 3 s of the box's destruction";
  XCloseDisplay(dpy);
}

INSTANTIATE_TEST_SUITE_P(Boxes, X11MessageBoxDestroyed,
                         ::testing::Values(ShownFrom::kStart, ShownFrom::kTick),
                         [](const auto& info) { return info.param == ShownFrom::kStart ? "AtStart" : "FromATick"; });

// The checks of the next test, in a process of its own (the window system starts once in a
// process, as in the program): what is wrong goes to stderr, and the exit code says whether any.
void CheckOwnAndOutsideLines() {
  TApplication application;
  Application = &application;
  application.Initialize();
  XftFont* font = x11::OpenFont("Segoe UI", 12);
  int wrong = 0;
  const std::vector<std::string> own = {
      "ERROR:  no CorVnae.ini found",
      "Cannot create a picture of 100000 x 100000 pixels: the mirror's stretch takes at most "
      "21845 pixels per side.",
      x11::NoCaptureRouteText({"the Wayland compositor offers no screencopy (zwlr_screencopy_manager_v1)",
                               "no ScreenCast portal (org.freedesktop.portal.Desktop) is on the session bus"}),
      x11::NoCaptureRouteText(
          {"libwayland-client.so.0 is not installed or cannot be loaded (Debian package libwayland-client0)",
           "libpipewire-0.3.so.0 is too old: it has no pw_stream_update_params; a newer one is needed "
           "(Debian package libpipewire-0.3-0)"}),
      "This desktop offers no screen-sharing portal (org.freedesktop.portal.ScreenCast), so the "
      "screen cannot be mirrored: No such interface \"org.freedesktop.portal.ScreenCast\".",
      "Two lines\r\nof text\n\nand an empty one",
  };
  // The box's text widths on a 1024-pixel and a 640-pixel screen at 96 dpi, error mark beside.
  for (const int width : {684, 396}) {
    for (const std::string& text : own) {
      if (x11::FitLines(font, text, width, 12) != x11::WrapLines(font, text, width)) {
        std::fprintf(stderr, "laid out otherwise at %d: %s\n", width, text.c_str());
        ++wrong;
      }
    }
  }
  // And an outside one: cut to the lines and the width, ending in the ellipsis.
  const auto cut = x11::FitLines(font, Repeat("denied by policy ", 2 << 20), 396, 12);
  if (cut.size() != 12) std::fprintf(stderr, "cut to %zu lines\n", cut.size()), ++wrong;
  for (const std::string& line : cut) {
    if (x11::TextWidth(font, line) > 396) std::fprintf(stderr, "too wide: %s\n", line.c_str()), ++wrong;
  }
  if (cut.empty() || cut.back().size() < 3 || cut.back().substr(cut.back().size() - 3) != "\xE2\x80\xA6") {
    std::fprintf(stderr, "the last line does not end in the ellipsis\n");
    ++wrong;
  }
  std::fflush(stderr);
  _exit(wrong == 0 ? 0 : 1);
}

TEST(X11MessageBoxOwnText, IsLaidOutExactlyAsItWrapsAndOutsideTextIsCut) {
  EXPECT_EXIT(CheckOwnAndOutsideLines(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
