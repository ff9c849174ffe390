// The faults of the screen under the mirror, driven from outside: a layout change that leaves
// part of the capture past the root's edge, and an 8-bit PseudoColor screen. X11 build only.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <sstream>

#include "harness/Fixture.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"

namespace e2e {
namespace {

void SkipUnlessX11(const Target& target) {
  if (target.IsWine()) GTEST_SKIP() << "these faults are the X11 build's";
}

// ---------------------------------------------------------------------------------------------
// After a layout change the capture runs past the root's right edge: the part on the root
// shows the new primary's corner, the rest black, as a fresh start shows it, also after a
// resize redraws the whole window. The capture is 1600 x 450, of which 1280 stay on the root.

constexpr int kCaptureWidth = 1600, kCaptureHeight = 450, kOnRootWidth = 1280;

struct EdgeCase {
  const char* name;
  Server server;
  std::vector<std::vector<std::string>> xrandr;
  Rect primary;  // afterwards, on the root
  friend void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityPastTheEdge : public OrvelTest, public ::testing::WithParamInterface<EdgeCase> {
 protected:
  DesktopOptions DesktopToUse() const override { return {GetParam().server, WindowManager::kOpenbox}; }

  // "" when the client area shows the capture's part on the root as the pattern and the
  // part past its edge black (the button aside); else what is wrong.
  std::string PastTheEdgeProblem(const Image& picture, const Rect& primary) {
    const Rect button = AnchoredButton(picture.width, picture.height, 96);
    const int edge = picture.width * kOnRootWidth / kCaptureWidth;
    const Rect on_root{0, 0, std::min(edge - 2, button.x), picture.height};
    const double share = PatternShare(picture, on_root, kCaptureWidth, kCaptureHeight, 0, primary.x, primary.y);
    if (share < 0.99) return "only " + std::to_string(share * 100) + "% of the part on the root is mirrored";
    long lit = 0, counted = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = edge + 1; x < picture.width; ++x) {
        if (button.Contains(x, y)) continue;
        ++counted;
        if (picture.at(x, y) != 0) ++lit;
      }
    }
    if (counted == 0) return "no pixel past the edge to look at";
    if (lit > 0) return std::to_string(lit) + " of " + std::to_string(counted) + " pixels past the root's edge are not black";
    return {};
  }

  void ExpectBlackPastTheEdge(Window w, const Rect& primary) {
    std::string problem = "the window has gone";
    const bool ok = WaitUntil(std::chrono::seconds(3), [&] {
      const auto client = desktop().ClientRect(w);
      if (!client) return false;
      problem = PastTheEdgeProblem(desktop().Grab(*client), primary);
      return problem.empty();
    }, milliseconds(50));
    EXPECT_TRUE(ok) << problem;
  }
};

TEST_P(ReliabilityPastTheEdge, IsBlackAfterTheLayoutChanges) {
  SkipUnlessX11(target());
  const EdgeCase& c = GetParam();
  // Root (100,560) on every layout here, low on the left display, clear of every capture; at
  // most twice as narrow as the capture, which the mirror check's sampling rule allows.
  WriteIni(PlacementIni({100 - desktop().primary().x, 560 - desktop().primary().y, 1000, 420}));
  Start({std::to_string(kCaptureWidth), std::to_string(kCaptureHeight)});
  const Window w = WaitForMainWindow();
  ExpectMirror(w, kCaptureWidth, kCaptureHeight);  // wholly on the root before the change
  for (const auto& command : c.xrandr) ASSERT_TRUE(desktop().Xrandr(command)) << "xrandr failed";
  desktop().set_primary(c.primary);
  ExpectBlackPastTheEdge(w, c.primary);
  // A resize draws the whole picture again: still black there.
  const Rect resized{100, 560, 1100, 440};
  desktop().MoveResizeOuter(w, resized);
  ASSERT_TRUE(OuterFrameBecomes(w, resized));
  ExpectBlackPastTheEdge(w, c.primary);
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ReliabilityPastTheEdge,
    ::testing::Values(
        EdgeCase{"TheRootShrinks",
                 Server::kXorgOutputs,
                 {{"--output", "DUMMY1", "--off"},
                  {"--output", "DUMMY0", "--mode", "1280x1024_60.00", "--pos", "0x0", "--primary", "--fb",
                   "1280x1024"}},
                 {0, 0, 1280, 1024}},
        EdgeCase{"ThePrimaryMovesRight",
                 Server::kXvfbMonitors,
                 {{"--delmonitor", "PRIM"}, {"--setmonitor", "*PRIM", "1280/338x1024/270+1920+0", "none"}},
                 {1920, 0, 1280, 1024}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// An 8-bit PseudoColor screen: RENDER's composites of its indexed pictures lose the indices,
// so the mirror goes through the core path, and shows the screen's own indices, stretched.

// Where the window lies: clear of the capture, the stretch reads the screen itself; over part
// of it, it reads the capture picture (then only the bands it leaves uncovered are looked at).
struct PseudoColorCase {
  const char* name;
  Rect outer;
  friend void PrintTo(const PseudoColorCase& c, std::ostream* os) { *os << c.name; }
};

class ReliabilityPseudoColor : public OrvelTest, public ::testing::WithParamInterface<PseudoColorCase> {
 protected:
  DesktopOptions DesktopToUse() const override {
    DesktopOptions options;
    options.server_args = {"-screen", "0", "1600x1200x8"};  // the last screen 0 given counts
    return options;
  }
  bool ShowsPattern() const override { return false; }
};

// The 600 x 200 capture in bands of 50 x 50 pixels, each a colour of its own allocated in the
// default colour map, as a desktop's clients allocate theirs. RENDER takes an index through
// the map's colours and back, so where two entries share a colour (an unallocated entry is
// black) an index comes back as another.
constexpr int kBand = 50, kBandsAcross = 600 / kBand, kBandsDown = 200 / kBand;

TEST_P(ReliabilityPseudoColor, MirrorsTheScreensColourIndices) {
  SkipUnlessX11(target());
  Display* dpy = desktop().dpy();
  const int screen = DefaultScreen(dpy);
  ASSERT_EQ(DefaultVisual(dpy, screen)->c_class, PseudoColor) << "the server's default visual";
  ASSERT_EQ(DefaultDepth(dpy, screen), 8);
  std::vector<unsigned long> index(kBandsAcross * kBandsDown);
  for (int by = 0; by < kBandsDown; ++by) {
    for (int bx = 0; bx < kBandsAcross; ++bx) {
      XColor colour{};
      colour.red = static_cast<unsigned short>(0x1000 + bx * 0x1400);
      colour.green = static_cast<unsigned short>(0x2000 + by * 0x3000);
      colour.blue = static_cast<unsigned short>(0xFFFF - bx * 0x0C00 - by * 0x1000);
      colour.flags = DoRed | DoGreen | DoBlue;
      ASSERT_TRUE(XAllocColor(dpy, DefaultColormap(dpy, screen), &colour)) << "no colour map entry left";
      index[static_cast<size_t>(by * kBandsAcross + bx)] = colour.pixel;
    }
  }
  const auto band_index = [&](int sx, int sy) { return index[static_cast<size_t>(sy / kBand * kBandsAcross + sx / kBand)]; };
  // The bands as the root's background, so that the window manager's redraws keep them.
  const Pixmap bands = XCreatePixmap(dpy, desktop().root(), 600, 200, 8);
  GC gc = XCreateGC(dpy, bands, 0, nullptr);
  for (int y = 0; y < 200; y += kBand) {
    for (int x = 0; x < 600; x += kBand) {
      XSetForeground(dpy, gc, band_index(x, y));
      XFillRectangle(dpy, bands, gc, x, y, kBand, kBand);
    }
  }
  XFreeGC(dpy, gc);
  XSetWindowBackgroundPixmap(dpy, desktop().root(), bands);
  XClearWindow(dpy, desktop().root());
  XFreePixmap(dpy, bands);
  XSync(dpy, False);

  const Rect& outer = GetParam().outer;
  WriteIni(PlacementIni(outer));
  Start();
  const Window w = WaitForMainWindow();
  ASSERT_TRUE(OuterFrameBecomes(w, outer));
  std::string problem = "the window has gone";
  int looked_at = 0;
  const bool mirrored = WaitUntil(std::chrono::seconds(5), [&] {
    const auto client = desktop().ClientRect(w);
    if (!client) return false;
    const Image picture = desktop().Grab(*client);
    const Rect button = AnchoredButton(picture.width, picture.height, 96);
    looked_at = 0;
    // The middle of each band the window leaves uncovered, where it lands in the stretch.
    for (int sy = kBand / 2; sy < 200; sy += kBand) {
      for (int sx = kBand / 2; sx < 600; sx += kBand) {
        const int x = sx * picture.width / 600, y = sy * picture.height / 200;
        if (button.Contains(x, y) || outer.Contains(sx - kBand / 2, sy - kBand / 2) ||
            outer.Contains(sx + kBand / 2, sy + kBand / 2)) {
          continue;
        }
        ++looked_at;
        if (picture.at(x, y) != band_index(sx, sy)) {
          std::ostringstream s;
          s << "at (" << x << "," << y << ") colour index " << picture.at(x, y) << ", wanted "
            << band_index(sx, sy) << " (the band at " << sx << "," << sy << ")";
          problem = s.str();
          return false;
        }
      }
    }
    return looked_at > 0;
  }, milliseconds(50));
  EXPECT_TRUE(mirrored) << problem;
  if (mirrored) {
    EXPECT_GE(looked_at, 12) << "bands looked at";
  }
  EXPECT_TRUE(ViewableBoxes().empty()) << "a box came up";
}

INSTANTIATE_TEST_SUITE_P(Places, ReliabilityPseudoColor,
                         ::testing::Values(PseudoColorCase{"ClearOfTheCapture", {830, 500, 700, 420}},
                                           PseudoColorCase{"OverPartOfIt", {400, 100, 700, 420}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
