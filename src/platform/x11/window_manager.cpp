#include "platform/x11/window_manager.h"

#include <X11/Xatom.h>

#include <algorithm>

namespace platform::x11 {

namespace {

// Windows of other clients come and go between two requests: an error about one that has
// gone is an answer here, not a fault. The previous handler comes back afterwards.
int g_errors = 0;
int CountError(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

class QuietErrors {
 public:
  explicit QuietErrors(Display* dpy) : dpy_(dpy) {
    XSync(dpy_, False);
    g_errors = 0;
    previous_ = XSetErrorHandler(CountError);
  }
  ~QuietErrors() {
    XSync(dpy_, False);
    XSetErrorHandler(previous_);
  }
  bool Failed() {
    XSync(dpy_, False);
    return g_errors != 0;
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  Display* dpy_;
  XErrorHandler previous_;
};

void SendRestack(Display* dpy, Window root, Window window, int detail) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "_NET_RESTACK_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: honoured whoever is active
  event.xclient.data.l[1] = None;  // no sibling: the top or bottom of its layer
  event.xclient.data.l[2] = detail;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void SendStateChange(Display* dpy, Window root, Window window, long action, Atom state) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = action;  // 0 remove, 1 add
  event.xclient.data.l[1] = static_cast<long>(state);
  event.xclient.data.l[3] = 1;  // from an application
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

FrameExtents ExtentsFromGeometry(const ScreenRect& frame, const ScreenRect& client) {
  const FrameExtents e{client.x - frame.x, frame.x + frame.width - client.x - client.width,
                       client.y - frame.y, frame.y + frame.height - client.y - client.height};
  if (e.left < 0 || e.right < 0 || e.top < 0 || e.bottom < 0) return {};
  return e;
}

Window TopLevelOf(Display* dpy, Window root, Window window) {
  QuietErrors quiet(dpy);
  // Frames nest the client only a few levels deep; the bound keeps a broken tree finite.
  for (int depth = 0; depth < 16 && window != None; ++depth) {
    Window root_return = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, window, &root_return, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

bool MeasureFrameExtents(Display* dpy, Window root, Window window, FrameExtents& out) {
  const Window top = TopLevelOf(dpy, root, window);
  if (top == None || top == window) return false;
  QuietErrors quiet(dpy);
  XWindowAttributes frame{}, client{};
  int cx = 0, cy = 0;
  Window child = None;
  if (!XGetWindowAttributes(dpy, top, &frame) || !XGetWindowAttributes(dpy, window, &client) ||
      !XTranslateCoordinates(dpy, window, root, 0, 0, &cx, &cy, &child) || quiet.Failed()) {
    return false;
  }
  out = ExtentsFromGeometry(
      {frame.x, frame.y, frame.width + 2 * frame.border_width, frame.height + 2 * frame.border_width},
      {cx, cy, client.width, client.height});
  return true;
}

RaiseWay RaiseWayFor(const std::string& wm_name) {
  // HACK: xfwm4 takes a plain raise (XRaiseWindow, or _NET_RESTACK_WINDOW without a sibling)
  // as an activation and moves the keyboard focus to the raised window; a restack above a
  // named sibling only restacks.
  if (wm_name == "Xfwm4") return RaiseWay::kRestackAboveCover;
  // HACK: fluxbox honours no restacking request from a client above another always-on-top
  // window (XRaiseWindow, restacks with or without a sibling); re-asserting the always-on-top
  // state puts the window on top of that layer, and leaves the focus alone.
  if (wm_name == "Fluxbox") return RaiseWay::kReassertAbove;
  // HACK: mutter (GNOME Shell) and KWin ignore an application's raise while another
  // application is active (focus-stealing prevention; mutter logs "Ignoring xconfigure
  // stacking request"); a restack sent as a pager sends it is honoured and moves no focus.
  if (wm_name == "GNOME Shell" || wm_name == "Mutter" || wm_name == "KWin") return RaiseWay::kRestackAsPager;
  return RaiseWay::kRaiseWindow;
}

std::vector<StackEntry> RootStack(Display* dpy, Window root) {
  std::vector<StackEntry> entries;
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root_return, &parent, &children, &count)) return entries;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, children[i], &a)) continue;
    entries.push_back({children[i],
                       {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width},
                       a.map_state == IsViewable && a.c_class == InputOutput,
                       a.override_redirect != 0});
  }
  if (children) XFree(children);
  return entries;
}

Window TopmostCovering(const std::vector<StackEntry>& bottom_to_top, Window own, const ScreenRect& own_rect) {
  const auto self = std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                                 [&](const StackEntry& e) { return e.window == own; });
  if (self == bottom_to_top.end()) return None;
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend() && &*it != &*self; ++it) {
    if (it->viewable && !it->override_redirect && Overlaps(it->rect, own_rect)) return it->window;
  }
  return None;
}

std::string WindowManagerName(Display* dpy, Window root) {
  QuietErrors quiet(dpy);
  auto read = [&](Window w, Atom property, Atom type, int format) {
    std::string value;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 256, False, type, &actual_type, &actual_format,
                           &items, &after, &data) == Success &&
        data && actual_format == format) {
      value.assign(reinterpret_cast<const char*>(data),
                   format == 32 ? items * sizeof(long) : items);
    }
    if (data) XFree(data);
    return value;
  };
  const std::string check = read(root, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32);
  if (check.size() < sizeof(long)) return "";
  long check_window = 0;
  std::copy(check.begin(), check.begin() + sizeof(long), reinterpret_cast<char*>(&check_window));
  const std::string name = read(static_cast<Window>(check_window), XInternAtom(dpy, "_NET_WM_NAME", False),
                                XInternAtom(dpy, "UTF8_STRING", False), 8);
  return quiet.Failed() ? "" : name;
}

void RaiseAboveAll(Display* dpy, Window root, Window window) {
  switch (RaiseWayFor(WindowManagerName(dpy, root))) {
    case RaiseWay::kRaiseWindow:
      XRaiseWindow(dpy, window);
      break;
    case RaiseWay::kReassertAbove: {
      const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
      SendStateChange(dpy, root, window, 0, above);
      SendStateChange(dpy, root, window, 1, above);
      break;
    }
    case RaiseWay::kRestackAsPager:
      SendRestack(dpy, root, window, Above);
      break;
    case RaiseWay::kRestackAboveCover: {
      const Window top = TopLevelOf(dpy, root, window);
      if (top == None) break;
      QuietErrors quiet(dpy);
      const auto stack = RootStack(dpy, root);
      const auto own = std::find_if(stack.begin(), stack.end(), [&](const StackEntry& e) { return e.window == top; });
      if (own == stack.end()) break;
      const Window cover = TopmostCovering(stack, top, own->rect);
      if (cover == None) break;  // nothing over it: already on top where it shows
      XWindowChanges changes{};
      changes.sibling = cover;
      changes.stack_mode = Above;
      XReconfigureWMWindow(dpy, window, DefaultScreen(dpy), CWSibling | CWStackMode, &changes);
      break;
    }
  }
  XFlush(dpy);
}

void LowerBelowAll(Display* dpy, Window root, Window window) {
  if (RaiseWayFor(WindowManagerName(dpy, root)) == RaiseWay::kRestackAsPager) {
    SendRestack(dpy, root, window, Below);  // HACK: mutter, KWin: as the raise, see RaiseWayFor
  } else {
    XLowerWindow(dpy, window);
  }
  XFlush(dpy);
}

void ChangeStayOnTop(Display* dpy, Window root, Window window, bool on) {
  SendStateChange(dpy, root, window, on ? 1 : 0, XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False));
  XFlush(dpy);
}

}  // namespace platform::x11
