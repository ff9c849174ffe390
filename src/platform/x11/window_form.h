// The X side of a TForm, shared with the controls placed on it.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/forms.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/window_keys.h"
#include "platform/x11/window_props.h"

namespace platform::x11 {

// A child control of a form, as the form sees it.
class Control {
 public:
  virtual int TabOrder() const = 0;
  virtual void ParentResized(int client_width, int client_height) = 0;
  virtual void KeyEvent(const XKeyEvent& key) = 0;
  virtual void SetFocusShown(bool shown) = 0;
  // The form's window is about to go: free the control's window first, it is its owner.
  virtual void ParentDestroying() = 0;

 protected:
  ~Control() = default;
};

// Whether the main form's window is gone (another client destroyed it), even while the
// DestroyNotify that says so still waits in the queue: the main loop's main_window_gone.
bool MainWindowGone();

// The desktop's share dialog came up (true) or was answered (false): the portal route's
// FrameScreenSource calls it. While it is up the main form, if it stays on top, keeps out of
// its way: not on top, below the other windows, not raised; once answered it is on top again.
void SharePromptChanged(bool up);

}  // namespace platform::x11

namespace platform {

struct TForm::Impl final : x11::EventTarget {
  TForm* self = nullptr;
  Window window = None;
  int dpi = 96;
  XftFont* font = nullptr;  // the design font at this dpi, for the controls
  int design_client_w = 0, design_client_h = 0;  // the design's own, at 96 dpi
  int client_w = 0, client_h = 0;
  bool viewable = false;    // mapped now
  bool destroyed = false;   // another client destroyed the window
  bool shown_once = false;  // the window manager has seen it
  bool active = false;      // has the keyboard focus
  x11::KeyOwnership keys;  // which key events are this window's to act on
  bool stay_on_top = false;   // fsStayOnTop
  bool making_way = false;    // not on top while the desktop's share dialog is up
  // Where code put the outer frame before the first show, and what the WM is told.
  int outer_left = 0, outer_top = 0;
  long size_hint_flags = 0;
  bool extents_known = false;
  bool extents_asked = false;  // _NET_REQUEST_FRAME_EXTENTS sent (answered or not)
  x11::FrameExtents extents;
  // The outer size code asked for (-1: never asked), and the extents it was sized with.
  int requested_outer_w = -1, requested_outer_h = -1;
  x11::FrameExtents sized_with;
  std::vector<x11::Control*> controls;  // in tab order; the first one has the focus
  std::unique_ptr<TCanvas> canvas;

  void HandleEvent(XEvent& event) override;
  void AddControl(x11::Control* control);
  void RemoveControl(x11::Control* control);
  void Show();

  x11::FrameExtents Extents();
  void MoveOuter(int left, int top);
  // Where the outer frame's top-left corner is now.
  void OuterTopLeft(int& left, int& top);
  void ResizeClient(int width, int height);
  // Sizes the client again for the outer size code asked for, when the extents known now are
  // not the ones it was sized with.
  void ResizeToRequestedOuter();
  void UpdateSizeHints(long flags);
  void ShowFocus();
};

}  // namespace platform
