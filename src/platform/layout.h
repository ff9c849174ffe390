// Design arithmetic shared by the backends: dpi scaling and anchoring.
#pragma once

#include "forms.h"
#include "graphics.h"

namespace platform {

constexpr int kDesignDpi = 96;

// value * numerator / denominator, rounded half away from zero, as the system's MulDiv.
int MulDiv(int value, int numerator, int denominator);

// A design length at 96 dpi, scaled to dpi.
inline int ScaleToDpi(int value, int dpi) { return MulDiv(value, dpi, kDesignDpi); }

// Bounds of a control in a client area of client_width x client_height, given its bounds
// when the client area was designed_width x designed_height and its anchors (TAnchor bits).
TRect AnchoredBounds(const TRect& designed, unsigned anchors, int designed_width,
                     int designed_height, int client_width, int client_height);

// Where a control sits at dpi in a client area of client_width x client_height, from its
// bounds at 96 dpi and its form's client size at 96 dpi: left, top, width and height are each
// scaled on their own (so the size is the same wherever it sits), then anchored.
TRect ControlBounds(const TRect& design, unsigned anchors, int form_design_width,
                    int form_design_height, int dpi, int client_width, int client_height);
// The same for a button of that design, which every backend keeps as it was given.
TRect ControlBounds(const TButtonDesign& design, int form_design_width, int form_design_height,
                    int dpi, int client_width, int client_height);

}  // namespace platform
