// A push button drawn by the layer in a child window: normal, hot, pressed and focused looks.
// TButton (window_button.cpp) and the message box each put one on their window.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <string>

#include "platform/graphics.h"

namespace platform::x11 {

class PushButton {
 public:
  PushButton(Window parent, const TRect& bounds, std::string caption, XftFont* font);
  ~PushButton();
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;

  Window window() const { return window_; }
  void SetBounds(const TRect& bounds);
  // The focus rectangle shows while the button has the focus in an active window.
  void SetFocusShown(bool shown);

  // An event of the button's own window; true when it completes a mouse click.
  bool HandleEvent(const XEvent& event);
  // A key event while the button has the focus: Return clicks on press, Space on release.
  // True when it completes a click.
  bool HandleKey(const XKeyEvent& key);
  // Frees the window and its drawing state now; safe to call again.
  void Destroy();

 private:
  void Draw();

  Window window_ = None;
  XftDraw* draw_ = nullptr;
  std::string caption_;
  XftFont* font_;
  int width_, height_;
  bool focus_shown_ = false;
  bool hot_ = false;            // the pointer is over it
  bool mouse_down_ = false;     // the left button went down on it and is still held
  bool space_down_ = false;
};

}  // namespace platform::x11
