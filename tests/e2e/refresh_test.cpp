// When the picture is drawn: every tick of a busy screen shows that tick's screen (or the one
// before), a change after a still spell shows within two ticks, an uncovered window repaints
// at once, and a window over the capture rectangle shows itself and still follows the screen.
// These hold however a build saves work on a still screen or fuses its copy and stretch.
//
// The still spell is ORVEL_E2E_STILL_SECONDS long (3 s unless set); for the full minute:
//   ORVEL_E2E_STILL_SECONDS=60 build/linux/tests/orvel_e2e --target=x11
//     --program=build/linux/orvel --gtest_filter='Refresh.FirstChange*'   (one line)
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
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
  int frames = 0;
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

}  // namespace
}  // namespace e2e
