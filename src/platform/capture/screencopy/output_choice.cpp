// Picks the primary output and the logical box that covers the capture rectangle.
#include "platform/capture/screencopy/output_choice.h"

#include <algorithm>

namespace platform::screencopy {

int PickPrimaryOutput(const std::vector<OutputInfo>& outputs, const PrimaryHint& primary) {
  if (outputs.empty()) return -1;
  if (!primary.name.empty()) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].name == primary.name) return static_cast<int>(i);
    }
  }
  if (primary.has_position) {
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].x == primary.x && outputs[i].y == primary.y) return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].x == 0 && outputs[i].y == 0) return static_cast<int>(i);
  }
  return 0;
}

namespace {

// Logical units that cover `physical` pixels when `logical_size` units show `mode_size`
// pixels; rounded up, so a fractional scale never leaves the last row short.
int LogicalCover(int physical, int logical_size, int mode_size, int scale) {
  long long units;
  if (logical_size > 0 && mode_size > 0) {
    units = (static_cast<long long>(physical) * logical_size + mode_size - 1) / mode_size;
  } else {
    const int s = std::max(scale, 1);
    units = (static_cast<long long>(physical) + s - 1) / s;
  }
  const long long limit = logical_size > 0 ? logical_size
                          : mode_size > 0  ? (mode_size + std::max(scale, 1) - 1) / std::max(scale, 1)
                                           : units;
  return static_cast<int>(std::clamp<long long>(units, 0, limit));
}

}  // namespace

LogicalBox CaptureBoxFor(const OutputInfo& output, int width_px, int height_px) {
  LogicalBox box;
  // The mode is the panel's; the logical size is the picture the user sees, turned with it.
  const bool quarter = (output.transform & 1) != 0;
  const int mode_w = quarter ? output.mode_height : output.mode_width;
  const int mode_h = quarter ? output.mode_width : output.mode_height;
  box.width = LogicalCover(std::max(width_px, 0), output.logical_width, mode_w, output.scale);
  box.height = LogicalCover(std::max(height_px, 0), output.logical_height, mode_h, output.scale);
  return box;
}

}  // namespace platform::screencopy
