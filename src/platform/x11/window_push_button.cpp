/*
 * Runs a push button in its own child window, turning X events into a look and into completed
 * clicks. HandleEvent and HandleKey update the hot, mouse and Space flags, and Draw derives the
 * whole picture from those flags and the focus flag. Clicks are reported only through the return
 * values, so the owner must pass on the window's events and, while the button has the focus, the
 * key events. Once Destroy has run, window_ is None and Draw, SetBounds and Destroy do nothing.
 */
#include "platform/x11/window_push_button.h"

#include <X11/keysym.h>

#include <algorithm>
#include <utility>

#include "platform/x11/loop_connection.h"
#include "platform/x11/window_text.h"

namespace platform::x11 {

namespace {
// The colours of a Windows 10 push button.
struct Look {
  unsigned face, border;
};
constexpr Look kNormal{0xE1E1E1, 0xADADAD};
constexpr Look kHot{0xE5F1FB, 0x0078D7};
constexpr Look kPressed{0xCCE4F7, 0x005499};
constexpr unsigned kFocusBorder = 0x0078D7;
constexpr unsigned kText = 0x000000;
}  // namespace

PushButton::PushButton(Window parent, const TRect& bounds, std::string caption, XftFont* font)
    : caption_(std::move(caption)),
      font_(font),
      width_(std::max(1, bounds.Width())),
      height_(std::max(1, bounds.Height())) {
  Display* dpy = Dpy();
  XSetWindowAttributes attributes{};
  attributes.background_pixel = PixelOf(kNormal.face);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                          LeaveWindowMask | StructureNotifyMask;
  // Key events are not selected here: they reach the top-level window, which routes them.
  window_ = XCreateWindow(dpy, parent, bounds.Left, bounds.Top, static_cast<unsigned>(width_),
                          static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  draw_ = XftDrawCreate(dpy, window_, DefaultVis(), DefaultCmap());
  XMapWindow(dpy, window_);
}

PushButton::~PushButton() { Destroy(); }

void PushButton::Destroy() {
  if (window_ == None) return;
  // The Xft drawing refers to the window, so it goes first; window_ set to None then marks both as
  // gone.
  XftDrawDestroy(draw_);
  XDestroyWindow(Dpy(), window_);
  draw_ = nullptr;
  window_ = None;
}

void PushButton::SetBounds(const TRect& bounds) {
  if (window_ == None) return;
  width_ = std::max(1, bounds.Width());
  height_ = std::max(1, bounds.Height());
  XMoveResizeWindow(Dpy(), window_, bounds.Left, bounds.Top, static_cast<unsigned>(width_),
                    static_cast<unsigned>(height_));
}

void PushButton::SetFocusShown(bool shown) {
  if (shown == focus_shown_) return;
  focus_shown_ = shown;
  // The Space release will go to whatever has the focus next, so a press still pending is dropped
  // here. Otherwise the button would stay drawn as pressed.
  if (!shown) space_down_ = false;
  Draw();
}

bool PushButton::HandleEvent(const XEvent& event) {
  switch (event.type) {
    case Expose:
      // Exposes come in batches and count tells how many follow; Draw repaints everything, so once
      // at the last is enough.
      if (event.xexpose.count == 0) Draw();
      return false;
    case ConfigureNotify:
      width_ = event.xconfigure.width;
      height_ = event.xconfigure.height;
      return false;
    case EnterNotify:
      hot_ = true;
      Draw();
      return false;
    case LeaveNotify:
      hot_ = false;
      Draw();
      return false;
    case ButtonPress:
      if (event.xbutton.button != Button1) return false;
      mouse_down_ = true;
      Draw();
      return false;
    case ButtonRelease: {
      if (event.xbutton.button != Button1 || !mouse_down_) return false;
      mouse_down_ = false;
      // The server keeps sending pointer events to the window where the press began, so the
      // release can lie outside it. With a width of 80, x = 79 still clicks, while 80 or -1
      // cancels.
      const bool inside = event.xbutton.x >= 0 && event.xbutton.x < width_ &&
                          event.xbutton.y >= 0 && event.xbutton.y < height_;
      Draw();
      return inside;
    }
    default:
      return false;
  }
}

bool PushButton::HandleKey(const XKeyEvent& key) {
  XKeyEvent copy = key;
  // Index 0 is the unshifted symbol, so Shift makes no difference to the keys. The copy is there
  // because Xlib takes a non-const event.
  const KeySym sym = XLookupKeysym(&copy, 0);
  if (key.type == KeyPress && (sym == XK_Return || sym == XK_KP_Enter)) return true;
  if (sym != XK_space) return false;
  if (key.type == KeyPress) {
    space_down_ = true;
    Draw();
    return false;
  }
  // A release clicks only if the press was seen here and the focus was not lost in between.
  const bool clicked = space_down_;
  space_down_ = false;
  Draw();
  return clicked;
}

void PushButton::Draw() {
  if (window_ == None) return;
  // Pressed while the left button is held over it, or while Space is down.
  const bool pressed = (mouse_down_ && hot_) || space_down_;
  // Dragging off with the button held leaves mouse_down_ set and hot_ clear, which gives the hot
  // look; coming back shows it pressed again.
  const Look look = pressed ? kPressed : (hot_ || mouse_down_) ? kHot : kNormal;
  FillRect(draw_, look.face, 0, 0, width_, height_);
  if (focus_shown_ && !pressed && !hot_) {
    FrameRect(draw_, kFocusBorder, 0, 0, width_, height_);
    FrameRect(draw_, kFocusBorder, 1, 1, width_ - 2, height_ - 2);
  } else {
    FrameRect(draw_, look.border, 0, 0, width_, height_);
  }
  // Three pixels are left free on each side, so a width of 80 gives a dotted width of 74. In a
  // button of 6 pixels or less the size is not positive and DottedRect draws nothing.
  if (focus_shown_) DottedRect(draw_, kText, 3, 3, width_ - 6, height_ - 6);
  // A caption wider than the button gets a negative x and is cut at both ends by the window.
  const int text_x = (width_ - TextWidth(font_, caption_)) / 2;
  const int text_y = (height_ - LineHeight(font_)) / 2;
  DrawText(draw_, font_, kText, text_x, text_y, caption_);
}

}  // namespace platform::x11
