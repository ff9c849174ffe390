// What a drawing context and a canvas are on X: a drawable, and a Render picture over it.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrender.h>

#include <functional>
#include <memory>

#include "platform/graphics.h"

namespace platform {

struct DeviceContext {
  enum class Kind { Screen, Bitmap, Window };
  Kind kind;
  Drawable drawable = None;  // None while a picture has no pixels
};

struct TCanvas::Impl {
  DeviceContext dc;
  Picture picture = None;
  bool owns_picture = false;
  std::function<TRect()> bounds;
  ~Impl();
};

namespace x11 {
// The canvas of a window's client area; bounds gives the client rectangle.
std::unique_ptr<TCanvas> MakeWindowCanvas(Window window, std::function<TRect()> bounds);
}  // namespace x11

}  // namespace platform
