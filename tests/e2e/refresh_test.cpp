// When the picture is drawn: every tick of a busy screen shows that tick's screen (or the one
// before; under Wine, now and then the one before that), a change after a still spell shows
// within two ticks, an uncovered window repaints at once, and a window over the capture
// rectangle shows itself and still follows the screen.
// These hold however a build saves work on a still screen or fuses its copy and stretch.
//
// The still spell is ORVEL_E2E_STILL_SECONDS long (3 s unless set); for the full minute:
//   ORVEL_E2E_STILL_SECONDS=60 build/linux/tests/orvel_e2e --target=x11
//     --program=build/linux/orvel --gtest_filter='Refresh.FirstChange*'   (one line)
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "harness/Fixture.h"
#include "harness/Pattern.h"

namespace e2e {
namespace {

constexpr int kCaptureWidth = 600, kCaptureHeight = 200;
constexpr milliseconds kTick(40);
constexpr milliseconds kTwoTicks = 2 * kTick;
// Long enough for any saving on a still screen to have set in.
constexpr milliseconds kSettle(1000);

// The capture rectangle drawn over straight on the root, as a busy program draws: step n shows
// generation 1 + (n - 1) % kGenerations; step 0 is the root's own pattern (generation 0).
// Windows on the root are clipped out, so the mirror's own window is never drawn over.
class CornerPainter {
 public:
  static constexpr int kGenerations = 4;

  explicit CornerPainter(Desktop& desktop) : dpy_(desktop.dpy()), root_(desktop.root()) {
    for (int g = 0; g < kGenerations; ++g)
      pixmaps_[g] = desktop.PatternPixmap({0, 0, kCaptureWidth, kCaptureHeight}, g + 1);
    gc_ = XCreateGC(dpy_, root_, 0, nullptr);
  }
  ~CornerPainter() {
    for (Pixmap p : pixmaps_) XFreePixmap(dpy_, p);
    XFreeGC(dpy_, gc_);
  }
  CornerPainter(const CornerPainter&) = delete;
  CornerPainter& operator=(const CornerPainter&) = delete;

  static int GenerationOf(int step) { return step <= 0 ? 0 : 1 + (step - 1) % kGenerations; }

  // The next step, on the screen when this returns.
  void Step() {
    ++step_;
    XCopyArea(dpy_, pixmaps_[(step_ - 1) % kGenerations], root_, gc_, 0, 0, kCaptureWidth,
              kCaptureHeight, 0, 0);
    XSync(dpy_, False);
  }
  int step() const { return step_; }

 private:
  Display* dpy_;
  Window root_;
  Pixmap pixmaps_[kGenerations] = {};
  GC gc_ = nullptr;
  int step_ = 0;
};

// Drawing as fast as one client can, each fill its own request, over the lower part of the
// screen (below the capture rectangle, where the mirror's window clips it out), from its own
// connection and thread until it is destroyed.
class DrawingFlood {
 public:
  explicit DrawingFlood(const std::string& display)
      : dpy_(XOpenDisplay(display.c_str())), thread_([this] { Run(); }) {}
  ~DrawingFlood() {
    stop_ = true;
    thread_.join();
    if (dpy_) XCloseDisplay(dpy_);
  }
  DrawingFlood(const DrawingFlood&) = delete;
  DrawingFlood& operator=(const DrawingFlood&) = delete;

  long fills() const { return fills_; }

 private:
  void Run() {
    if (!dpy_) return;
    const Window root = DefaultRootWindow(dpy_);
    const GC gc = XCreateGC(dpy_, root, 0, nullptr);
    unsigned seed = 12345;
    while (!stop_) {
      for (int k = 0; k < 64; ++k) {
        seed = seed * 1103515245u + 12345u;
        XSetForeground(dpy_, gc, seed >> 8);
        XFillRectangle(dpy_, root, gc, static_cast<int>(seed % 1200), 300 + static_cast<int>((seed >> 12) % 600),
                       1 + (seed >> 20) % 40, 1 + (seed >> 26) % 30);
        XFlush(dpy_);  // a request each, as separate drawings are
      }
      XSync(dpy_, False);  // at the server's pace, not ahead of it
      fills_ += 64;
    }
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
  }

  Display* dpy_;
  std::atomic<bool> stop_{false};
  std::atomic<long> fills_{0};
  std::thread thread_;
};

// The resident size of a process in KiB, from /proc; -1 when it has gone.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  while (in >> name) {
    if (name == "VmRSS:") {
      long kib = -1;
      in >> kib;
      return kib;
    }
  }
  return -1;
}

// The times the process's threads gave up the processor to wait, each sleep in poll()
// among them, from /proc; -1 when it has gone.
long VoluntarySwitches(pid_t pid) {
  std::error_code error;
  long total = -1;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "status");
    std::string name;
    while (in >> name) {
      if (name != "voluntary_ctxt_switches:") continue;
      long n = 0;
      in >> n;
      total = (total < 0 ? 0 : total) + n;
    }
  }
  return total;
}

// The flood's span: ORVEL_E2E_FLOOD_SECONDS (5 unless set; 60 by hand).
milliseconds FloodSpell() {
  const char* text = std::getenv("ORVEL_E2E_FLOOD_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 5);
}

milliseconds StillSpell() {
  const char* text = std::getenv("ORVEL_E2E_STILL_SECONDS");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

// The capture pixel (x, y) of that generation whose colour c is, if any; the nearest to hint.
std::optional<std::pair<int, int>> SourceOf(uint32_t c, int generation, int hint_x, int hint_y) {
  std::optional<std::pair<int, int>> best;
  for (int x = static_cast<int>((c >> 16) & 0xFF); x < kCaptureWidth; x += 256)
    for (int y = static_cast<int>((c >> 8) & 0xFF); y < kCaptureHeight; y += 256)
      if (PatternColour(x, y, generation) == c &&
          (!best || std::abs(x - hint_x) + std::abs(y - hint_y) <
                        std::abs(best->first - hint_x) + std::abs(best->second - hint_y)))
        best = {{x, y}};
  return best;
}

class Refresh : public OrvelTest {
 protected:
  Rect Client(Window w) {
    const auto client = desktop().ClientRect(w);
    if (!client) throw ScenarioFailure("the main window has gone");
    return *client;
  }
  Rect Button(const Rect& client) const { return AnchoredButton(client.width, client.height, 96); }

  // Empty when the client area shows the capture rectangle in that generation.
  std::string Problem(const Image& picture, int generation) const {
    return CheckMirror(picture, {kCaptureWidth, kCaptureHeight, {Button({0, 0, picture.width, picture.height})},
                                 generation});
  }

  // One pixel near the picture's top-left corner: cheap enough to poll at well under a tick.
  uint32_t Probe(const Rect& client) {
    const Image pixel = desktop().Grab({client.x + 10, client.y + 10, 1, 1});
    return pixel.rgb.empty() ? 0xFFFFFFFFu : pixel.rgb[0];
  }
  bool ProbeShows(const Rect& client, int generation) {
    return SourceOf(Probe(client), generation, 10, 10).has_value();
  }

  // From now until the probe shows that generation (nothing after a second).
  std::optional<milliseconds> TimeUntilShown(const Rect& client, int generation) {
    const auto start = Clock::now();
    std::optional<milliseconds> took;
    WaitUntil(
        std::chrono::seconds(1),
        [&] {
          const auto at = Clock::now();  // the grab shows what was there when it began
          if (!ProbeShows(client, generation)) return false;
          took = std::chrono::duration_cast<milliseconds>(at - start);
          return true;
        },
        milliseconds(1));
    return took;
  }
};

TEST_F(Refresh, EveryFrameOfABusyScreenShowsThatTickOrTheOneBefore) {
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  const Rect client = Client(w);
  Display* dpy = desktop().dpy();
  int damage_event = 0, damage_error = 0;
  ASSERT_TRUE(XDamageQueryExtension(dpy, &damage_event, &damage_error));
  const Damage damage = XDamageCreate(dpy, w, XDamageReportRawRectangles);
  CornerPainter painter(desktop());
  XSync(dpy, False);

  // The corner changes every tick for 5 s; each time the window is drawn, it is grabbed.
  int frames = 0, late_flushes = 0;
  std::set<int> steps_shown;
  std::vector<std::string> faults;
  auto next = Clock::now();
  const auto end = next + std::chrono::seconds(5);
  XEvent event;
  while (Clock::now() < end) {
    // A frame drawn is grabbed before anything else, so no step comes between the two.
    bool drawn = false;
    while (XCheckTypedEvent(dpy, damage_event + XDamageNotify, &event)) drawn = true;
    if (drawn) {
      const int step = painter.step();
      const Image picture = desktop().Grab(client);
      ++frames;
      // The probe pixel tells which step the frame shows; the whole picture must then be it.
      std::optional<int> behind;
      for (int lag = 0; lag < CornerPainter::kGenerations && step - lag >= 0 && !behind; ++lag)
        if (SourceOf(picture.at(10, 10), CornerPainter::GenerationOf(step - lag), 10, 10)) behind = lag;
      std::string problem = Problem(picture, CornerPainter::GenerationOf(behind ? step - *behind : step));
      if (problem.empty() && *behind <= 1) {
        steps_shown.insert(step - *behind);
        continue;
      }
      if (problem.empty() && *behind == 2 && target().IsWine()) {
        // Wine puts a window's drawing on the screen when the program next waits for a message;
        // under load that wait comes a tick late now and then, and the frame with it.
        ++late_flushes;
        steps_shown.insert(step - *behind);
        continue;
      }
      std::ostringstream fault;
      fault << "frame " << frames << " at step " << step << ": ";
      if (problem.empty()) {
        fault << "shows step " << step - *behind << ", " << *behind << " behind";
      } else {
        fault << problem;
        WritePpm(picture, "/tmp/orvel-refresh-fault.ppm");
      }
      faults.push_back(fault.str());
      continue;
    }
    const auto now = Clock::now();
    if (now >= next) {
      painter.Step();
      next = std::max(next + kTick, now);  // a late step is not caught up
      continue;
    }
    if (!XPending(dpy)) {
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::chrono::duration_cast<milliseconds>(next - now).count()) + 1);
    }
  }
  XDamageDestroy(dpy, damage);

  std::string first_faults;
  for (size_t k = 0; k < std::min<size_t>(faults.size(), 3); ++k) first_faults += "\n  " + faults[k];
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << frames << " frames were wrong:" << first_faults;
  // A late flush now and then, not a picture a tick old as a rule (one in ten frames at most).
  EXPECT_LE(late_flushes * 10, frames) << late_flushes << " of " << frames << " frames two ticks behind";
  // Fresh frames kept coming: at least every other step was seen in the window.
  EXPECT_GE(static_cast<int>(steps_shown.size()), painter.step() / 2)
      << painter.step() << " steps, " << frames << " frames grabbed";
}

TEST_F(Refresh, FirstChangeAfterAStillSpellShowsWithinTwoTicks) {
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  const Rect client = Client(w);
  CornerPainter painter(desktop());
  std::this_thread::sleep_for(StillSpell());  // the scenario itself: nothing on the screen changes
  EXPECT_TRUE(ProbeShows(client, 0)) << "the picture changed while the screen was still";

  painter.Step();
  const auto took = TimeUntilShown(client, 1);
  ASSERT_TRUE(took) << "the change never showed";
  EXPECT_LE(took->count(), kTwoTicks.count()) << "after a still spell of " << StillSpell().count() << " ms";
  ExpectMirror(w, kCaptureWidth, kCaptureHeight, 96, 1, std::chrono::seconds(1));
}

// A still screen wakes nothing: the frame timer rests until the screen is drawn on, and the
// once-a-second raise finds nothing to do. 25 ticks a second would be 75 waits here.
TEST_F(Refresh, AStillScreenWakesTheProgramAboutOnceASecond) {
  if (target().IsWine()) GTEST_SKIP() << "the Windows build ticks as the design says";
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  std::this_thread::sleep_for(kSettle);
  const long before = VoluntarySwitches(program_pid());
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const long waits = VoluntarySwitches(program_pid()) - before;
  EXPECT_LE(waits, 12) << "waits in 3 s of still screen";
  EXPECT_TRUE(ProbeShows(Client(w), 0));
}

TEST_F(Refresh, AnUncoveredWindowRepaintsAtOnceFromTheHeldPicture) {
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  const Rect client = Client(w);
  Display* dpy = desktop().dpy();
  constexpr unsigned long kCoverColour = 0x204060;
  ASSERT_FALSE(SourceOf(kCoverColour, 0, 10, 10)) << "the cover must not look like the picture";
  std::this_thread::sleep_for(kSettle);  // the scenario: a still screen before the cover comes

  // The window re-raises itself each second, so the cover may not stay on top: try again then.
  bool covered = false;
  Window cover = 0;
  for (int attempt = 0; attempt < 3 && !covered; ++attempt) {
    if (cover) XDestroyWindow(dpy, cover);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = kCoverColour;
    cover = XCreateWindow(dpy, desktop().root(), client.x, client.y,
                          static_cast<unsigned>(client.width), static_cast<unsigned>(client.height), 0,
                          CopyFromParent, InputOutput, CopyFromParent,
                          CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    covered = WaitUntil(milliseconds(500), [&] { return Probe(client) == kCoverColour; }, milliseconds(5));
  }
  ASSERT_TRUE(covered) << "the cover never showed over the window";

  XDestroyWindow(dpy, cover);
  XSync(dpy, False);
  const auto took = TimeUntilShown(client, 0);
  ASSERT_TRUE(took) << "the uncovered window was not repainted";
  EXPECT_LE(took->count(), kTwoTicks.count());
  ExpectMirror(w, kCaptureWidth, kCaptureHeight, 96, 0, milliseconds(500));
}

// Without a window manager, so that the test can frame the window as awesome does: in a
// 32-bit window, which the X server composites onto the screen by itself.
class RefreshInAFrameOfAnotherDepth : public Refresh {
 protected:
  DesktopOptions DesktopToUse() const override { return {.wm = WindowManager::kNone}; }
};

TEST_F(RefreshInAFrameOfAnotherDepth, TheFirstPictureAndAChangeAfterAStillSpellShow) {
  if (target().IsWine()) GTEST_SKIP() << "the stretch straight from the screen is the X11 build's";
  WriteIni(PlacementIni(kAwayFromCapture));
  Start();
  Window w = None;
  WaitUntil(target().StartupTimeout(), [&] {
    for (Window named : desktop().WindowsNamedAnywhere(Design::kTitle))
      if (desktop().Viewable(named)) w = named;
    return w != None;
  });
  ASSERT_NE(w, None) << "OrvelForm did not come up";
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  Display* dpy = desktop().dpy();
  XVisualInfo argb{};
  ASSERT_TRUE(XMatchVisualInfo(dpy, DefaultScreen(dpy), 32, TrueColor, &argb)) << "no 32-bit visual";
  const Rect client = Client(w);
  constexpr int kTitleHeight = 20;
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(dpy, desktop().root(), argb.visual, AllocNone);
  attributes.border_pixel = 0;
  const Window frame = XCreateWindow(dpy, desktop().root(), client.x, client.y - kTitleHeight,
                                     static_cast<unsigned>(client.width),
                                     static_cast<unsigned>(client.height + kTitleHeight), 0, 32,
                                     InputOutput, argb.visual, CWColormap | CWBorderPixel, &attributes);
  XReparentWindow(dpy, w, frame, 0, kTitleHeight);
  XMapWindow(dpy, frame);
  XSync(dpy, False);

  ExpectMirror(w, kCaptureWidth, kCaptureHeight, 96, 0, std::chrono::seconds(1));
  CornerPainter painter(desktop());
  std::this_thread::sleep_for(kSettle);
  painter.Step();
  const auto took = TimeUntilShown(Client(w), 1);
  ASSERT_TRUE(took) << "the change never showed";
  EXPECT_LE(took->count(), kTwoTicks.count());
  XDestroyWindow(dpy, frame);
  XFreeColormap(dpy, attributes.colormap);
  XSync(dpy, False);
}

// Over the capture rectangle the window shows itself: each client pixel is the screen pixel
// its column and row sample, its own frame and picture included, once the nesting settles.
TEST_F(Refresh, AWindowOverTheCaptureRectangleShowsItselfAndFollowsTheScreen) {
  const Rect outer{400, 80, 700, 420};
  WriteIni(PlacementIni(outer));
  Start();
  const Window w = WaitForMainWindow();
  ASSERT_TRUE(OuterFrameBecomes(w, outer));
  const Rect client = Client(w);
  const Rect button = Button(client);
  ASSERT_LT(client.x, kCaptureWidth);
  ASSERT_LT(client.y, kCaptureHeight);

  std::string problem;
  auto shows_screen = [&](int generation) {
    const Image screen = desktop().Grab({0, 0, std::max(kCaptureWidth, client.x + client.width),
                                         std::max(kCaptureHeight, client.y + client.height)});
    auto window_at = [&](int x, int y) { return screen.at(client.x + x, client.y + y); };
    // Row 0 and column 0 show the top and left of the capture rectangle, which the window and
    // its frame leave uncovered: they tell which source column and row each line samples.
    std::vector<int> sx(static_cast<size_t>(client.width)), sy(static_cast<size_t>(client.height));
    for (int x = 0; x < client.width; ++x) {
      const auto s = SourceOf(window_at(x, 0), generation, x * kCaptureWidth / client.width, 0);
      if (!s) {
        problem = "client column " + std::to_string(x) + " does not sample the pattern";
        return false;
      }
      sx[static_cast<size_t>(x)] = s->first;
    }
    for (int y = 0; y < client.height; ++y) {
      const auto s = SourceOf(window_at(0, y), generation, 0, y * kCaptureHeight / client.height);
      if (!s) {
        problem = "client row " + std::to_string(y) + " does not sample the pattern";
        return false;
      }
      sy[static_cast<size_t>(y)] = s->second;
    }
    long wrong = 0;
    std::string first;
    for (int y = 0; y < client.height; ++y)
      for (int x = 0; x < client.width; ++x) {
        if (button.Contains(x, y)) continue;
        const int source_x = sx[static_cast<size_t>(x)], source_y = sy[static_cast<size_t>(y)];
        if (window_at(x, y) == screen.at(source_x, source_y)) continue;
        if (wrong++ == 0)
          first = "(" + std::to_string(x) + "," + std::to_string(y) + ") is not screen pixel (" +
                  std::to_string(source_x) + "," + std::to_string(source_y) + ")";
      }
    problem = std::to_string(wrong) + " client pixels differ from the screen they sample; first " + first;
    return wrong == 0;
  };

  EXPECT_TRUE(WaitUntil(std::chrono::seconds(5), [&] { return shows_screen(0); }, milliseconds(20)))
      << problem;
  CornerPainter painter(desktop());
  std::this_thread::sleep_for(kSettle);
  EXPECT_TRUE(shows_screen(0)) << "after a still spell: " << problem;
  painter.Step();  // the root around the window changes; the window itself is not drawn on
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(2), [&] { return shows_screen(1); }, milliseconds(20)))
      << "after the screen around it changed: " << problem;
}

// A spot changes inside the capture rectangle, stretched onto the placed window's client area
// (600 x 200 onto about 698 x 395: neither factor a whole number): the window then shows every
// client pixel as the screen pixel under its centre, at the spot's edges as well, and the
// draw that brought it covered only the rows and columns that sample the spot.
TEST_F(Refresh, APartialChangeIsDrawnExactlyWhereItsSamplesAreAndNowhereElse) {
  if (target().IsWine()) GTEST_SKIP() << "the Windows build draws every tick whole";
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  const Rect client = Client(w);
  const Rect button = Button(client);
  Display* dpy = desktop().dpy();
  int damage_event = 0, damage_error = 0;
  ASSERT_TRUE(XDamageQueryExtension(dpy, &damage_event, &damage_error));
  std::this_thread::sleep_for(kSettle);
  const GC gc = XCreateGC(dpy, desktop().root(), 0, nullptr);

  const auto sample = [](int i, int source, int target) {
    return static_cast<int>((2LL * i + 1) * source / (2LL * target));
  };
  // Spots of several sizes: at the corners, one pixel, and edges that fall between samples.
  const struct {
    Rect spot;
    int generation;
  } steps[] = {
      {{37, 13, 60, 20}, 1}, {{301, 77, 60, 20}, 2}, {{0, 0, 1, 1}, 3},
      {{540, 180, 60, 20}, 1}, {{111, 99, 3, 2}, 2},   {{250, 0, 60, 200}, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE("spot " + std::to_string(step.spot.x) + "," + std::to_string(step.spot.y) + " " +
                 std::to_string(step.spot.width) + "x" + std::to_string(step.spot.height));
    const Damage damage = XDamageCreate(dpy, w, XDamageReportRawRectangles);
    XSync(dpy, False);
    XEvent event;
    while (XCheckTypedWindowEvent(dpy, w, damage_event + XDamageNotify, &event)) {
    }  // a new damage object starts with the whole window
    const Pixmap spot = desktop().PatternPixmap(step.spot, step.generation);
    XCopyArea(dpy, spot, desktop().root(), gc, 0, 0, static_cast<unsigned>(step.spot.width),
              static_cast<unsigned>(step.spot.height), step.spot.x, step.spot.y);
    XFreePixmap(dpy, spot);
    XSync(dpy, False);

    // Client pixel (x, y) shows screen pixel (sample(x), sample(y)) of the capture rectangle.
    std::string problem;
    const auto exact = [&] {
      const Image screen = desktop().Grab({0, 0, kCaptureWidth, kCaptureHeight});
      const Image picture = desktop().Grab(client);
      for (int y = 0; y < client.height; ++y)
        for (int x = 0; x < client.width; ++x) {
          if (button.Contains(x, y)) continue;
          const int sx = sample(x, kCaptureWidth, client.width);
          const int sy = sample(y, kCaptureHeight, client.height);
          if (picture.at(x, y) == screen.at(sx, sy)) continue;
          problem = "client pixel (" + std::to_string(x) + "," + std::to_string(y) +
                    ") is not screen pixel (" + std::to_string(sx) + "," + std::to_string(sy) + ")";
          return false;
        }
      return true;
    };
    EXPECT_TRUE(WaitUntil(std::chrono::seconds(1), exact, milliseconds(10))) << problem;

    // What was drawn on the window for it: no more than the target rows and columns whose
    // samples lie in the spot (the first sampling row at or after its top, and so on).
    int x0 = client.width, y0 = client.height, x1 = 0, y1 = 0;
    for (int x = 0; x < client.width; ++x) {
      const int sx = sample(x, kCaptureWidth, client.width);
      if (sx >= step.spot.x && sx < step.spot.x + step.spot.width) x0 = std::min(x0, x), x1 = x + 1;
    }
    for (int y = 0; y < client.height; ++y) {
      const int sy = sample(y, kCaptureHeight, client.height);
      if (sy >= step.spot.y && sy < step.spot.y + step.spot.height) y0 = std::min(y0, y), y1 = y + 1;
    }
    XSync(dpy, False);
    int drawn = 0;
    while (XCheckTypedWindowEvent(dpy, w, damage_event + XDamageNotify, &event)) {
      const auto& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
      ++drawn;
      EXPECT_TRUE(area.x >= x0 && area.y >= y0 && area.x + area.width <= x1 && area.y + area.height <= y1)
          << "drew " << area.width << "x" << area.height << "+" << area.x << "+" << area.y
          << " where only " << x1 - x0 << "x" << y1 - y0 << "+" << x0 << "+" << y0 << " sample the spot";
    }
    EXPECT_GT(drawn, 0) << "nothing was drawn for the spot";
    XDamageDestroy(dpy, damage);
  }
  XFreeGC(dpy, gc);
}

// Stopped (Ctrl-Z) while another client draws as fast as it can: the X server keeps no
// backlog of events for the program, so its size stays flat; once resumed, the program
// shows what changed meanwhile within two ticks.
TEST_F(Refresh, StoppedUnderADrawingFloodTheServerStaysFlatAndResumesRight) {
  if (target().IsWine()) GTEST_SKIP() << "the damage watch is the X11 build's";
  const Window w = StartPlaced();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);
  const Rect client = Client(w);
  const pid_t server = desktop().server_pid();
  CornerPainter painter(desktop());

  ASSERT_EQ(kill(program_pid(), SIGSTOP), 0);
  long grown_kib = 0, fills = 0;
  {
    DrawingFlood flood(desktop().display_name());
    std::this_thread::sleep_for(milliseconds(500));  // the flood under way, the server warmed
    const long before = ResidentKiB(server);
    std::this_thread::sleep_for(FloodSpell());
    grown_kib = ResidentKiB(server) - before;
    fills = flood.fills();
  }
  painter.Step();  // while it is still stopped
  ASSERT_EQ(kill(program_pid(), SIGCONT), 0);
  RecordProperty("server_growth_kib", std::to_string(grown_kib));
  RecordProperty("fills", std::to_string(fills));
  std::cout << "[ flood ] " << fills << " fills in " << FloodSpell().count() << " ms, the server grew "
            << grown_kib << " KiB" << std::endl;
  EXPECT_GT(fills, 10000) << "the flood hardly drew";
  EXPECT_LT(grown_kib, 4 * 1024) << "the server grew by " << grown_kib / 1024 << " MiB";

  const auto took = TimeUntilShown(client, 1);
  ASSERT_TRUE(took) << "the change made while it was stopped never showed";
  EXPECT_LE(took->count(), kTwoTicks.count());
  ExpectMirror(w, kCaptureWidth, kCaptureHeight, 96, 1, std::chrono::seconds(1));
  EXPECT_TRUE(ProgramRunning());
}

}  // namespace
}  // namespace e2e

