// The picture: the capture rectangle at the screen's (0,0), sized from the command line,
// stretched nearest-pixel over the client area.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "harness/Fixture.h"

namespace e2e {
namespace {

struct SizeCase {
  const char* name;
  std::vector<std::string> args;
  int width, height;  // the capture rectangle those arguments give
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class MirrorSize : public OrvelTest, public ::testing::WithParamInterface<SizeCase> {};

// The window is 700 x 420 outside, so 600 x 200 is enlarged and 800 x 450 shrunk.
TEST_P(MirrorSize, ClientAreaIsANearestPixelStretchOfTheCaptureRectangle) {
  const SizeCase& c = GetParam();
  const Window w = StartPlaced(c.args);
  ExpectMirror(w, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, MirrorSize,
    ::testing::Values(SizeCase{"NoArgumentsDefault", {}, 600, 200},
                      SizeCase{"Decimal", {"800", "450"}, 800, 450},
                      SizeCase{"HexPrefixes", {"0x320", "$1C2"}, 800, 450},
                      SizeCase{"LeadingBlank", {" 800", "450"}, 800, 450},
                      SizeCase{"WidthOnly", {"800"}, 800, 200},
                      SizeCase{"TrailingLettersGiveDefault", {"800px", "450"}, 600, 450}),
    [](const auto& info) { return std::string(info.param.name); });

using MirrorLive = OrvelTest;

// Every tick copies the screen afresh, windows on it included: a window that comes over the
// capture rectangle shows in the picture at once, and so does its going.
TEST_F(MirrorLive, FollowsTheScreenWithTheWindowsOnIt) {
  const Window w = StartPlaced();
  ExpectMirror(w, 600, 200);
  const Window cover = desktop().ShowPatternWindow({0, 0, 600, 200}, 1);
  ExpectMirror(w, 600, 200, 96, 1, std::chrono::milliseconds(1500));
  XDestroyWindow(desktop().dpy(), cover);
  XSync(desktop().dpy(), False);
  ExpectMirror(w, 600, 200, 96, 0, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace e2e
