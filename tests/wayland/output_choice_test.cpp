// The primary output among those a compositor lists, and the logical box that holds the
// capture rectangle in physical pixels at integer and fractional scales.
#include <gtest/gtest.h>

#include "platform/capture/screencopy/output_choice.h"

using platform::screencopy::CaptureBoxFor;
using platform::screencopy::OutputInfo;
using platform::screencopy::PickPrimaryOutput;

namespace {

OutputInfo Output(const char* name, int x, int y, int logical_w, int logical_h, int mode_w,
                  int mode_h, int scale = 1, int transform = 0) {
  return {name, x, y, logical_w, logical_h, mode_w, mode_h, scale, transform};
}

}  // namespace

TEST(PickPrimaryOutput, XWaylandsPrimaryThenTheLayoutOriginThenTheFirst) {
  const std::vector<OutputInfo> side_by_side = {Output("DP-1", 1920, 0, 1920, 1080, 1920, 1080),
                                                Output("DP-2", 0, 0, 1920, 1080, 1920, 1080)};
  EXPECT_EQ(PickPrimaryOutput(side_by_side, {}), 1);
  EXPECT_EQ(PickPrimaryOutput(side_by_side, {.name = "DP-1"}), 0);
  // XWayland 22's own names: the CRTC's place in the layout tells the output.
  EXPECT_EQ(PickPrimaryOutput(side_by_side, {"XWAYLAND1", true, 1920, 0}), 0);
  EXPECT_EQ(PickPrimaryOutput(side_by_side, {"XWAYLAND0", true, 0, 0}), 1);
  EXPECT_EQ(PickPrimaryOutput(side_by_side, {"HDMI-9", true, 77, 0}), 1);  // matches none
  const std::vector<OutputInfo> none_at_origin = {Output("A", 100, 0, 800, 600, 800, 600),
                                                  Output("B", 900, 0, 800, 600, 800, 600)};
  EXPECT_EQ(PickPrimaryOutput(none_at_origin, {}), 0);
  EXPECT_EQ(PickPrimaryOutput({}, {.name = "DP-1"}), -1);
}

TEST(CaptureBoxFor, CoversThePhysicalRectangleInLogicalUnits) {
  const struct {
    OutputInfo output;
    int width_px, height_px;
    int want_w, want_h;
  } cases[] = {
      {Output("1x", 0, 0, 1280, 720, 1280, 720), 600, 200, 600, 200},
      {Output("2x", 0, 0, 640, 360, 1280, 720, 2), 600, 200, 300, 100},
      {Output("2x odd", 0, 0, 640, 360, 1280, 720, 2), 601, 201, 301, 101},
      // 1.5: 600 px are 400 units; 601 px need a 401st unit
      {Output("1.5x", 0, 0, 1280, 720, 1920, 1080, 2), 600, 200, 400, 134},
      {Output("1.5x", 0, 0, 1280, 720, 1920, 1080, 2), 601, 200, 401, 134},
      // no logical size from xdg-output: the integer scale
      {Output("no xdg", 0, 0, 0, 0, 1280, 720, 2), 600, 200, 300, 100},
      // larger than the output: the whole output
      {Output("small", 0, 0, 800, 600, 800, 600), 2000, 1000, 800, 600},
      {Output("small 2x", 0, 0, 0, 0, 800, 600, 2), 2000, 1000, 400, 300},
      {Output("empty", 0, 0, 800, 600, 800, 600), 0, -5, 0, 0},
      // turned a quarter (90, 270, flipped-90, flipped-270): the mode is the panel's, on its side
      {Output("90", 0, 0, 720, 1280, 1280, 720, 1, 1), 600, 200, 600, 200},
      {Output("270 at 2x", 0, 0, 360, 640, 1280, 720, 2, 3), 600, 200, 300, 100},
      {Output("flipped-90 at 1.5x", 0, 0, 720, 1280, 1920, 1080, 2, 5), 600, 200, 400, 134},
      {Output("180", 0, 0, 1280, 720, 1280, 720, 1, 2), 600, 200, 600, 200},
  };
  for (const auto& c : cases) {
    const auto box = CaptureBoxFor(c.output, c.width_px, c.height_px);
    EXPECT_EQ(box.x, 0) << c.output.name;
    EXPECT_EQ(box.y, 0) << c.output.name;
    EXPECT_EQ(box.width, c.want_w) << c.output.name << " " << c.width_px;
    EXPECT_EQ(box.height, c.want_h) << c.output.name << " " << c.height_px;
  }
}
