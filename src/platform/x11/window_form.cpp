// TForm: a top-level X window built from its design, with the window manager's frame around it.
// Positions are desktop coordinates: the primary display's top-left corner is (0, 0). The
// outer frame is sized from the frame extents the window manager announces, or measures
// from the frame window where it announces none, and sized again once they are known after
// the map. Does not: rescale when moved to another display (an X screen has a single dpi),
// or follow a start-up show request (X has none). What a close does is the shared layer's
// rule.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/layout.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_monitors.h"
#include "platform/x11/picture_canvas.h"
#include "platform/x11/protocol_range.h"
#include "platform/x11/window_form.h"
#include "platform/x11/window_manager.h"
#include "platform/x11/window_stacking.h"
#include "platform/x11/window_text.h"

namespace platform {

using x11::Dpy;

TForm::TForm(TComponent* owner, const TFormDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  Impl& f = *impl_;
  Display* dpy = Dpy();
  f.self = this;
  f.dpi = x11::DisplayDpi();
  f.design_client_w = design.ClientWidth;
  f.design_client_h = design.ClientHeight;
  f.client_w = std::max(1, ScaleToDpi(design.ClientWidth, f.dpi));
  f.client_h = std::max(1, ScaleToDpi(design.ClientHeight, f.dpi));
  // Height -11 asks for characters 11 pixels high at 96 dpi: fontconfig's pixel size.
  f.font = x11::OpenFont(design.Font.Name, ScaleToDpi(std::abs(design.Font.Height), f.dpi));

  XSetWindowAttributes attributes{};
  attributes.background_pixel = x11::PixelOf(x11::SystemColorRgb(design.Color));
  attributes.event_mask = StructureNotifyMask | ExposureMask | KeyPressMask | KeyReleaseMask |
                          KeymapStateMask | FocusChangeMask | PropertyChangeMask;
  const bool designed_position = design.Position == TPosition::poDesigned;
  f.outer_left = designed_position ? design.Left : 0;
  f.outer_top = designed_position ? design.Top : 0;
  // Without a window manager the window stays where it is made: on the primary display.
  const x11::ScreenRect& primary = x11::Primary();
  f.window = XCreateWindow(dpy, x11::Root(), primary.x + f.outer_left, primary.y + f.outer_top,
                           static_cast<unsigned>(f.client_w), static_cast<unsigned>(f.client_h), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                           &attributes);
  x11::RegisterWindow(f.window, &f);

  x11::SetTitle(f.window, design.Caption);
  x11::SetClientProperties(f.window, x11::atoms().NET_WM_WINDOW_TYPE_NORMAL);
  x11::SetIcon(f.window);
  // Read when the window manager takes the window on, so it must be there before the map.
  f.stay_on_top = design.FormStyle == TFormStyle::fsStayOnTop;
  if (f.stay_on_top) {
    x11::SetAtomList(f.window, x11::atoms().NET_WM_STATE, {x11::atoms().NET_WM_STATE_ABOVE});
  }
  // No position flag for poDefaultPosOnly: the window manager places the new window.
  f.UpdateSizeHints(designed_position ? PPosition : 0);

  f.canvas = x11::MakeWindowCanvas(f.window, [this] {
    return TRect{0, 0, impl_->client_w, impl_->client_h};
  });
  XFlush(dpy);
}

TForm::~TForm() {
  Impl& f = *impl_;
  const std::vector<x11::Control*> controls = f.controls;
  for (x11::Control* control : controls) control->ParentDestroying();
  f.controls.clear();
  f.canvas.reset();
  x11::UnregisterWindow(f.window);
  if (!f.destroyed) {
    XDestroyWindow(Dpy(), f.window);
    XFlush(Dpy());
  }
}

void TForm::Impl::AddControl(x11::Control* control) {
  controls.push_back(control);
  std::stable_sort(controls.begin(), controls.end(), [](x11::Control* a, x11::Control* b) {
    return a->TabOrder() < b->TabOrder();
  });
  ShowFocus();
}

void TForm::Impl::RemoveControl(x11::Control* control) {
  std::erase(controls, control);
  ShowFocus();
}

void TForm::Impl::ShowFocus() {
  for (std::size_t i = 0; i < controls.size(); ++i) controls[i]->SetFocusShown(active && i == 0);
}

void TForm::Impl::Show() {
  XMapWindow(Dpy(), window);
  shown_once = true;
  XFlush(Dpy());
}

x11::FrameExtents TForm::Impl::Extents() {
  // Asked once: a window manager that did not answer (fluxbox) announces them after the map.
  if (!extents_known && !extents_asked) {
    extents_asked = true;
    extents = x11::QueryFrameExtents(window);
    extents_known = x11::ReadFrameExtents(window, extents);
  }
  return extents;
}

void TForm::Impl::UpdateSizeHints(long flags) {
  size_hint_flags |= flags;
  XSizeHints hints{};
  hints.flags = size_hint_flags | PWinGravity;
  const x11::ScreenRect& primary = x11::Primary();
  hints.x = primary.x + outer_left;
  hints.y = primary.y + outer_top;
  hints.width = client_w;
  hints.height = client_h;
  // North-west gravity: a requested position is the outer frame's top-left corner.
  hints.win_gravity = NorthWestGravity;
  XSetWMNormalHints(Dpy(), window, &hints);
}

void TForm::Impl::MoveOuter(int left, int top) {
  // Kept so that the root coordinates (the primary's corner added) fit the protocol.
  const x11::ScreenRect& primary = x11::Primary();
  outer_left = x11::ClampPosition(std::int64_t{primary.x} + left) - primary.x;
  outer_top = x11::ClampPosition(std::int64_t{primary.y} + top) - primary.y;
  XMoveWindow(Dpy(), window, primary.x + outer_left, primary.y + outer_top);
  // Before the first show the window manager only honours a position the user asked for.
  if (!shown_once) UpdateSizeHints(USPosition);
  XFlush(Dpy());
}

void TForm::Impl::ResizeClient(int width, int height) {
  client_w = x11::ClampSize(width);
  client_h = x11::ClampSize(height);
  XResizeWindow(Dpy(), window, static_cast<unsigned>(client_w), static_cast<unsigned>(client_h));
  if (!shown_once) UpdateSizeHints(USSize);
  for (x11::Control* control : controls) control->ParentResized(client_w, client_h);
  XFlush(Dpy());
}

void TForm::Impl::HandleEvent(XEvent& event) {
  const x11::Atoms& a = x11::atoms();
  switch (event.type) {
    case Expose:
      ImplOf(canvas.get())->Exposed();  // the server cleared it to the background
      break;
    case ReparentNotify:
      ImplOf(canvas.get())->Reparented();
      break;
    case ConfigureNotify:
      ImplOf(canvas.get())->PlacementChanged();
      if (event.xconfigure.width != client_w || event.xconfigure.height != client_h) {
        // Resized by the user or the window manager once shown: that size stands from now on.
        if (viewable) requested_outer_w = requested_outer_h = -1;
        client_w = event.xconfigure.width;
        client_h = event.xconfigure.height;
        for (x11::Control* control : controls) control->ParentResized(client_w, client_h);
        ImplOf(canvas.get())->Exposed();
      }
      break;
    case MapNotify:
      viewable = true;
      // HACK: twm announces no frame extents, and fluxbox answers no
      // _NET_REQUEST_FRAME_EXTENTS (it sets them only after the map): framed now, the frame
      // window tells them, and the outer size code asked for is applied again.
      if (!x11::ReadFrameExtents(window, extents)) {
        x11::FrameExtents measured;
        if (x11::MeasureFrameExtents(Dpy(), x11::Root(), window, measured)) extents = measured;
      }
      extents_known = true;
      ResizeToRequestedOuter();
      ImplOf(canvas.get())->PlacementChanged();
      break;
    case UnmapNotify:
      viewable = false;
      break;
    case DestroyNotify:
      // Destroyed from outside (xkill, xdotool windowclose): nothing is left to draw on, so
      // the main form ends the application as a close would, instead of failing every tick.
      if (event.xdestroywindow.window != window) break;
      viewable = false;
      destroyed = true;
      ImplOf(canvas.get())->WindowDestroyed();
      if (detail::IsMainForm(*self)) Application->Terminate();
      break;
    case FocusIn:
      if (event.xfocus.detail != NotifyPointer) {
        active = true;
        ShowFocus();
      }
      break;
    case FocusOut:
      if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior) {
        active = false;
        ShowFocus();
      }
      break;
    case KeymapNotify:
      keys.FocusCame(event.xkeymap);
      break;
    case KeyPress:
    case KeyRelease:
      if (keys.Owns(event.xkey) && !controls.empty()) controls.front()->KeyEvent(event.xkey);
      break;
    case PropertyNotify:
      if (event.xproperty.atom == a.NET_FRAME_EXTENTS && x11::ReadFrameExtents(window, extents)) {
        extents_known = true;
        if (shown_once) ResizeToRequestedOuter();
      }
      break;
    case ClientMessage:
      if (event.xclient.message_type != a.WM_PROTOCOLS) break;
      if (static_cast<Atom>(event.xclient.data.l[0]) == a.NET_WM_PING) {
        x11::AnswerPing(event.xclient);
      } else if (static_cast<Atom>(event.xclient.data.l[0]) == a.WM_DELETE_WINDOW) {
        detail::CloseRequested(*self);
      }
      break;
    default:
      break;
  }
}

void detail::HideForm(TForm& form) {
  XUnmapWindow(Dpy(), ImplOf(&form)->window);
  XFlush(Dpy());
}

bool detail::FormOnScreen(const TForm& form) { return ImplOf(&form)->viewable; }

void TForm::Impl::OuterTopLeft(int& left, int& top) {
  left = outer_left;
  top = outer_top;
  if (!shown_once) return;
  // Once managed, the window manager may have placed or moved the frame: ask the server.
  int x = 0, y = 0;
  Window child = None;
  XTranslateCoordinates(Dpy(), window, x11::Root(), 0, 0, &x, &y, &child);
  const x11::FrameExtents e = Extents();
  const x11::ScreenRect& primary = x11::Primary();
  left = x11::ClampPosition(std::int64_t{x} - e.left) - primary.x;
  top = x11::ClampPosition(std::int64_t{y} - e.top) - primary.y;
}

void TForm::SetLeft(int left) {
  int unused = 0, top = 0;
  impl_->OuterTopLeft(unused, top);
  impl_->MoveOuter(left, top);
}

void TForm::SetTop(int top) {
  int left = 0, unused = 0;
  impl_->OuterTopLeft(left, unused);
  impl_->MoveOuter(left, top);
}

void TForm::Impl::ResizeToRequestedOuter() {
  if (extents == sized_with || (requested_outer_w < 0 && requested_outer_h < 0)) return;
  const int width = requested_outer_w < 0
                        ? client_w
                        : x11::ClampSize(std::int64_t{requested_outer_w} - extents.left - extents.right);
  const int height = requested_outer_h < 0
                         ? client_h
                         : x11::ClampSize(std::int64_t{requested_outer_h} - extents.top - extents.bottom);
  sized_with = extents;
  ResizeClient(width, height);
}

// The outer size is clamped first, so the frame around the client fits the protocol too.
void TForm::SetWidth(int width) {
  const x11::FrameExtents e = impl_->Extents();
  impl_->requested_outer_w = x11::ClampSize(width);
  impl_->sized_with = e;
  impl_->ResizeClient(x11::ClampSize(std::int64_t{impl_->requested_outer_w} - e.left - e.right),
                      impl_->client_h);
}

void TForm::SetHeight(int height) {
  const x11::FrameExtents e = impl_->Extents();
  impl_->requested_outer_h = x11::ClampSize(height);
  impl_->sized_with = e;
  impl_->ResizeClient(impl_->client_w,
                      x11::ClampSize(std::int64_t{impl_->requested_outer_h} - e.top - e.bottom));
}

namespace x11 {

bool MainWindowGone() {
  TForm* main = Application ? Application->MainForm() : nullptr;
  if (!main) return false;
  const TForm::Impl* f = ImplOf(main);
  if (f->destroyed) return true;
  ErrorTrap trap;  // its DestroyNotify may still be queued behind the errors: ask the server
  XWindowAttributes attributes{};
  const bool exists = XGetWindowAttributes(Dpy(), f->window, &attributes) != 0;
  return !trap.Release().empty() || !exists;
}

void SharePromptChanged(bool up) {
  TForm* main = Application ? Application->MainForm() : nullptr;
  if (!main) return;
  TForm::Impl& f = *ImplOf(main);
  if (!f.stay_on_top || f.destroyed || f.making_way == up) return;
  f.making_way = up;
  if (!f.shown_once) {  // the window manager reads the state at the map
    SetAtomList(f.window, atoms().NET_WM_STATE, up ? std::vector<Atom>{} : std::vector<Atom>{atoms().NET_WM_STATE_ABOVE});
    return;
  }
  ChangeStayOnTop(Dpy(), Root(), f.window, !up);
  // Below the others too: a window manager may stack the dialog just under the focused window.
  if (up) LowerBelowAll(Dpy(), Root(), f.window);
  else RaiseAboveAll(Dpy(), Root(), f.window);
}

}  // namespace x11

int TForm::ClientWidth() const { return impl_->client_w; }
int TForm::ClientHeight() const { return impl_->client_h; }

TCanvas* TForm::Canvas() { return impl_->canvas.get(); }

void TForm::BringToFront() {
  // Above every other window, always-on-top ones included; it moves, resizes and focuses
  // nothing (each window manager asked in its own way, see window_manager.h). Not while the
  // desktop's share dialog waits for the user: the window would cover it.
  if (impl_->making_way) return;
  // Nothing to ask while nothing is stacked above it: no request, no round trip.
  if (x11::AboveAllOthers(impl_->window)) return;
  x11::RaiseAboveAll(Dpy(), x11::Root(), impl_->window);
}

}  // namespace platform
