// Which Wayland output is the primary display, and which part of it holds the capture
// rectangle: pure logic over what wl_output and xdg-output report.
#pragma once

#include <string>
#include <vector>

namespace platform::screencopy {

struct OutputInfo {
  std::string name;               // "HEADLESS-1", "DP-2": the name XWayland's RandR uses too
  int x = 0, y = 0;               // the logical position in the layout
  int logical_width = 0, logical_height = 0;
  int mode_width = 0, mode_height = 0;  // physical pixels of the current mode
  int scale = 1;                  // wl_output's integer scale, when no logical size came
  int transform = 0;              // wl_output's: odd ones turn the mode a quarter
};

// What XWayland says of its RandR primary output, when it has one. XWayland 22 names its
// outputs XWAYLAND0, XWAYLAND1...; later ones use the compositor's names. Its root's
// coordinates are the layout's, so the position names the output either way.
struct PrimaryHint {
  std::string name;
  bool has_position = false;
  int x = 0, y = 0;
};

// The primary display: the output XWayland calls primary (by name, else by position), else
// the output at the layout's origin, else the first; -1 when there is none.
int PickPrimaryOutput(const std::vector<OutputInfo>& outputs, const PrimaryHint& primary);

// A box in the output's logical coordinates, as capture_output_region takes it.
struct LogicalBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The smallest logical box at the output's top-left whose copy holds width_px x height_px
// physical pixels (all of the output when the rectangle is larger).
LogicalBox CaptureBoxFor(const OutputInfo& output, int width_px, int height_px);

}  // namespace platform::screencopy
