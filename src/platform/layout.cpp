/*
 * Turns a control's 96 dpi design bounds into its place in the current client area. Scaling comes
 * first, through MulDiv, then anchoring shifts or stretches the scaled rectangle by the client
 * area's growth. Nothing here keeps state.
 */
#include "platform/layout.h"

#include <cstdint>
#include <cstdlib>

#include "platform/forms.h"

namespace platform {

// Returns -1 for a zero denominator or an overflow, which a caller can't tell from a true -1.
int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  // Adding half the denominator before dividing magnitudes rounds halves away from zero: 5 * 144 /
  // 96 gives (720 + 48) / 96 = 8, and -5 gives -8.
  const std::int64_t magnitude = (std::llabs(product) + std::llabs(denominator) / 2) / std::llabs(denominator);
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX || result < INT32_MIN) return -1;  // overflow, as the system reports it
  return static_cast<int>(result);
}

TRect AnchoredBounds(const TRect& designed, unsigned anchors, int designed_width,
                     int designed_height, int client_width, int client_height) {
  TRect r = designed;
  const int dx = client_width - designed_width;
  const int dy = client_height - designed_height;
  // Anchored right keeps the distance to the right edge; with left too, the width stretches.
  if (anchors & akRight) {
    // With dx = 100, edges 300..380 become 400..480, or 300..480 when also anchored left.
    r.Right += dx;
    if (!(anchors & akLeft)) r.Left += dx;
  }
  if (anchors & akBottom) {
    r.Bottom += dy;
    if (!(anchors & akTop)) r.Top += dy;
  }
  return r;
}

TRect ControlBounds(const TRect& design, unsigned anchors, int form_design_width,
                    int form_design_height, int dpi, int client_width, int client_height) {
  const int left = ScaleToDpi(design.Left, dpi), top = ScaleToDpi(design.Top, dpi);
  // At 144 dpi, left 1 and width 1 give 2..4; scaling the right edge itself would give 3.
  const TRect scaled{left, top, left + ScaleToDpi(design.Width(), dpi),
                     top + ScaleToDpi(design.Height(), dpi)};
  // The design size is scaled too, so dx and dy count only real resizing, not the dpi change.
  return AnchoredBounds(scaled, anchors, ScaleToDpi(form_design_width, dpi),
                        ScaleToDpi(form_design_height, dpi), client_width, client_height);
}

TRect ControlBounds(const TButtonDesign& design, int form_design_width, int form_design_height,
                    int dpi, int client_width, int client_height) {
  const TRect rect{design.Left, design.Top, design.Left + design.Width, design.Top + design.Height};
  return ControlBounds(rect, design.Anchors, form_design_width, form_design_height, dpi,
                       client_width, client_height);
}

}  // namespace platform
