// What a drawing context and a canvas are on X: a drawable, and a Render picture over it.
// The canvas alone keeps its picture state; a window's form and a TBitmap only tell it what
// happened to the pixels under it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <functional>
#include <memory>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/picture_screen_copy.h"
#include "platform/x11/picture_stretch.h"

namespace platform {

namespace x11 {
// Pixels to draw on: a window or a pixmap, and a Render picture over it (None when none).
// A TBitmap's also says what its pixels are (content), so copies and draws of the same
// pixels can be skipped.
struct Surface {
  Drawable drawable = None;
  Picture picture = None;
  PictureContent* content = nullptr;
};
}  // namespace x11

// A canvas's own context, or the screen context with the source it reads from.
struct DeviceContext {
  TCanvas::Impl* canvas = nullptr;
  std::unique_ptr<detail::ScreenSource> screen;
};

struct TCanvas::Impl {
  // A window's client area: the canvas makes and owns a picture over the window.
  Impl(Window window, std::function<TRect()> bounds);
  // A TBitmap's: draws on whatever pixels the bitmap's surface has now; the bitmap owns them.
  Impl(const x11::Surface* surface, std::function<TRect()> bounds);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Drawable drawable() const { return surface_->drawable; }
  Picture picture() const { return surface_->picture; }
  // A TBitmap's record of its pixels; nullptr for a window's canvas.
  x11::PictureContent* content() const { return surface_->content; }
  TRect Bounds() const { return bounds_ ? bounds_() : TRect{}; }
  // Another client destroyed the window; the server dropped the picture with it.
  void WindowDestroyed();

  // A window canvas: whether rect already shows that version of a picture, untouched since.
  bool Shows(std::uint64_t version, const TRect& rect) const;
  // The picture's version and its screen copy (none when it holds no copy of a whole area)
  // now shown in rect.
  void Drew(std::uint64_t version, const TRect& rect, const x11::ScreenCopy& copy);
  // The part of rect (in its own coordinates) to draw again for a w x h picture with that
  // content: the target pixels that sample what changed since the copy rect shows; all of
  // rect when that is not known; empty (no width) when nothing changed.
  x11::ScreenRect PartToDraw(const x11::PictureContent& content, int w, int h, const TRect& rect);
  // The window system cleared part of the window (an expose), or resized it: the next draw
  // must be made, and a tick resting on a still screen wakes for it.
  void Exposed() {
    drawn_version_ = 0;
    x11::WakeRestingTimers();
  }
  // The window moved: where it is on the screen is asked again when needed.
  void PlacementChanged() { placement_known_ = false; }
  // The window was reparented: its place and the frames around it are asked again, and the
  // next draw is made whole.
  void Reparented() {
    placement_known_ = ancestry_known_ = false;
    Exposed();
  }
  // The client area in root coordinates (one round trip after each move); false when the
  // window has gone.
  bool OnScreen(x11::ScreenRect& out);
  // Whether a stretch may read the screen straight into this window: not where the X server
  // composites one of its frames by itself (a frame of another visual, as awesome's 32-bit
  // ones): a draw whose source is the screen lands in the frame's pixels but not on the screen.
  bool ShownDirectly();

  DeviceContext dc;

 private:
  x11::Surface own_;  // a window canvas's
  const x11::Surface* surface_;
  bool owns_picture_;
  std::function<TRect()> bounds_;
  std::uint64_t drawn_version_ = 0;  // 0: nothing known to be shown
  TRect drawn_rect_{};
  x11::ScreenCopy drawn_copy_;  // of a whole picture's area, or none
  // The stretch's axes for the sizes in axes_key_ (source w, h, target w, h).
  x11::StretchAxis axis_x_{}, axis_y_{};
  int axes_key_[4] = {};
  bool placement_known_ = false;
  int root_x_ = 0, root_y_ = 0;
  bool ancestry_known_ = false;
  bool shown_directly_ = false;
};

namespace x11 {
// The canvas of a window's client area; bounds gives the client rectangle.
std::unique_ptr<TCanvas> MakeWindowCanvas(Window window, std::function<TRect()> bounds);
// The drawable behind a canvas's context; None for the screen context or a picture without
// pixels.
Drawable DrawableOf(HDC dc);
}  // namespace x11

}  // namespace platform
