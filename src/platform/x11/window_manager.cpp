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

// The server's time now, read from the PropertyNotify of an empty append to a property of
// `window` (which selects PropertyChangeMask); CurrentTime when none came.
Time ServerTimeNow(Display* dpy, Window window) {
  const Atom stamp = XInternAtom(dpy, "_ORVEL_TIME_STAMP", False);
  XChangeProperty(dpy, window, stamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
  XSync(dpy, False);
  struct Wanted {
    Window window;
    Atom atom;
  } wanted{window, stamp};
  XEvent event;
  const auto match = [](Display*, XEvent* e, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return e->type == PropertyNotify && e->xproperty.window == w->window && e->xproperty.atom == w->atom;
  };
  if (!XCheckIfEvent(dpy, &event, match, reinterpret_cast<XPointer>(&wanted))) return CurrentTime;
  return event.xproperty.time;
}

// Whether a child of `frame` is a client the window manager manages (it set WM_STATE).
bool HoldsClient(Display* dpy, Window frame) {
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, frame, &root_return, &parent, &children, &count)) return false;
  const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
  bool holds = false;
  for (unsigned i = 0; i < count && !holds; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    holds = XGetWindowProperty(dpy, children[i], wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                               &items, &after, &data) == Success &&
            type != None;
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return holds;
}

// What the raise needs to know of a child of the root.
StackEntry EntryOf(Display* dpy, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, w, &a)) return {w, {}, false, false};
  const bool viewable = a.map_state == IsViewable && a.c_class == InputOutput;
  return {w, {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width}, viewable,
          a.override_redirect != 0, viewable && a.override_redirect && HoldsClient(dpy, w)};
}

// The topmost window over our top-level in the root's stacking; None when nothing covers it
// (or it has gone). Only the windows above ours are looked at: this runs each second while
// a window covers ours (window_stacking.h).
Window CoverOf(Display* dpy, Window root, Window top) {
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root_return, &parent, &children, &count)) return None;
  Window cover = None;
  const Window* own = std::find(children, children + count, top);
  if (own != children + count && own + 1 != children + count) {
    std::vector<StackEntry> stack;
    for (const Window* w = own; w != children + count; ++w) stack.push_back(EntryOf(dpy, *w));
    cover = TopmostCovering(stack, top, stack.front().rect);
  }
  if (children) XFree(children);
  return cover;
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
  if (top == None) return false;
  QuietErrors quiet(dpy);
  if (top == window) {
    // Not reparented: a window manager that frames nothing (bspwm) draws its border on the
    // window itself, outside the size asked for.
    XWindowAttributes own{};
    if (!XGetWindowAttributes(dpy, window, &own) || quiet.Failed() || own.border_width <= 0) return false;
    out = {own.border_width, own.border_width, own.border_width, own.border_width};
    return true;
  }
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

RaiseWay RaiseWayFor(const Announced& wm) {
  // HACK: xfwm4 takes a plain raise (XRaiseWindow, or _NET_RESTACK_WINDOW without a sibling)
  // as an activation and moves the keyboard focus to the raised window; a restack above a
  // named sibling only restacks.
  if (wm.name == "Xfwm4") return RaiseWay::kRestackAboveCover;
  // HACK: fluxbox announces _NET_RESTACK_WINDOW but honours no restacking request from a
  // client above another always-on-top window (XRaiseWindow, restacks with or without a
  // sibling); re-asserting the always-on-top state puts the window on top of that layer, and
  // leaves the focus alone.
  if (wm.name == "Fluxbox") return RaiseWay::kReassertAbove;
  // A restack as a pager sends it is honoured whoever is active, and moves no focus (mutter,
  // muffin, KWin, openbox, icewm); an application's own raise is ignored while another
  // application is active under focus-stealing prevention (mutter logs "Ignoring xconfigure
  // stacking request").
  if (wm.restack_window) return RaiseWay::kRestackAsPager;
  // Without it, a window manager that compares user times (marco, metacity) honours a raise
  // from the window the user used last: ours, as of now.
  if (wm.user_time) return RaiseWay::kRaiseAsUser;
  return RaiseWay::kRaiseWindow;
}

std::vector<StackEntry> RootStack(Display* dpy, Window root) {
  QuietErrors quiet(dpy);  // a window manager destroys the frame of a closed window at any time
  std::vector<StackEntry> entries;
  Window root_return = None, parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, root, &root_return, &parent, &children, &count)) return entries;
  for (unsigned i = 0; i < count; ++i) entries.push_back(EntryOf(dpy, children[i]));
  if (children) XFree(children);
  return entries;
}

Window TopmostCovering(const std::vector<StackEntry>& bottom_to_top, Window own, const ScreenRect& own_rect) {
  const auto self = std::find_if(bottom_to_top.begin(), bottom_to_top.end(),
                                 [&](const StackEntry& e) { return e.window == own; });
  if (self == bottom_to_top.end()) return None;
  for (auto it = bottom_to_top.rbegin(); it != bottom_to_top.rend() && &*it != &*self; ++it) {
    if (it->viewable && (!it->override_redirect || it->holds_client) && Overlaps(it->rect, own_rect)) {
      return it->window;
    }
  }
  return None;
}

Announced AnnouncedBy(Display* dpy, Window root) {
  QuietErrors quiet(dpy);
  auto read = [&](Window w, Atom property, Atom type, int format) {
    std::string value;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1024, False, type, &actual_type, &actual_format,
                           &items, &after, &data) == Success &&
        data && actual_format == format) {
      value.assign(reinterpret_cast<const char*>(data),
                   format == 32 ? items * sizeof(long) : items);
    }
    if (data) XFree(data);
    return value;
  };
  Announced wm;
  // A window manager that has gone may leave _NET_SUPPORTED behind, never a live check window.
  const std::string check = read(root, XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32);
  if (check.size() < sizeof(long)) return wm;
  long check_window = 0;
  std::copy(check.begin(), check.begin() + sizeof(long), reinterpret_cast<char*>(&check_window));
  wm.name = read(static_cast<Window>(check_window), XInternAtom(dpy, "_NET_WM_NAME", False),
                 XInternAtom(dpy, "UTF8_STRING", False), 8);
  if (quiet.Failed()) return {};
  // Read where Xlib put it: this runs each second while a window covers ours, and a copy
  // would be one more allocation.
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, root, XInternAtom(dpy, "_NET_SUPPORTED", False), 0, 1024, False, XA_ATOM,
                         &type, &format, &items, &after, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);  // Xlib hands format 32 out as longs
    const Atom restack = XInternAtom(dpy, "_NET_RESTACK_WINDOW", False);
    const Atom user_time = XInternAtom(dpy, "_NET_WM_USER_TIME", False);
    wm.restack_window = std::find(atoms, atoms + items, restack) != atoms + items;
    wm.user_time = std::find(atoms, atoms + items, user_time) != atoms + items;
  }
  if (data) XFree(data);
  return wm;
}

namespace {

// Whether the window manager made our frame override-redirect: then no request about it
// reaches the window manager, and the X server restacks it as asked.
bool OwnFrameIsOverrideRedirect(Display* dpy, Window top, Window window) {
  XWindowAttributes a{};
  return top != window && XGetWindowAttributes(dpy, top, &a) && a.override_redirect;
}

}  // namespace

void RaiseAboveAll(Display* dpy, Window root, Window window) {
  const Window top = TopLevelOf(dpy, root, window);
  if (top == None) return;
  RaiseWay way = RaiseWay::kRaiseWindow;
  Announced wm;
  {
    QuietErrors quiet(dpy);
    wm = AnnouncedBy(dpy, root);
    way = RaiseWayFor(wm);
    // A window manager that announces no way to ask (i3) and frames clients in
    // override-redirect windows honours no client's restack: the stacking the X server keeps
    // is theirs, and ours to change. (icewm's and fluxbox's frames are override-redirect too,
    // but they restack them back; they are asked.)
    // The same where a window manager frames nothing and announces no way to ask (bspwm):
    // our own window, let out of its redirect for the one request.
    if (way == RaiseWay::kRaiseWindow && (OwnFrameIsOverrideRedirect(dpy, top, window) ||
                                          (top == window && !wm.name.empty()))) {
      way = RaiseWay::kRestackOwnFrame;
    }
  }
  switch (way) {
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
    case RaiseWay::kRaiseAsUser: {
      const Time now = ServerTimeNow(dpy, window);
      if (now != CurrentTime) {
        const long stamp = static_cast<long>(now);
        XChangeProperty(dpy, window, XInternAtom(dpy, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&stamp), 1);
      }
      XRaiseWindow(dpy, window);
      break;
    }
    case RaiseWay::kRestackAboveCover:
    case RaiseWay::kRestackOwnFrame: {
      QuietErrors quiet(dpy);
      const Window cover = CoverOf(dpy, root, top);
      if (cover == None) break;  // nothing over it: already on top where it shows
      XWindowChanges changes{};
      changes.sibling = cover;
      changes.stack_mode = Above;
      if (way == RaiseWay::kRestackOwnFrame && top == window) {
        XSetWindowAttributes redirect{};
        redirect.override_redirect = True;
        XChangeWindowAttributes(dpy, window, CWOverrideRedirect, &redirect);
        XConfigureWindow(dpy, window, CWSibling | CWStackMode, &changes);
        redirect.override_redirect = False;
        XChangeWindowAttributes(dpy, window, CWOverrideRedirect, &redirect);
      } else if (way == RaiseWay::kRestackOwnFrame) {
        XConfigureWindow(dpy, top, CWSibling | CWStackMode, &changes);
      } else {
        XReconfigureWMWindow(dpy, window, DefaultScreen(dpy), CWSibling | CWStackMode, &changes);
      }
      break;
    }
  }
  XFlush(dpy);
}

void LowerBelowAll(Display* dpy, Window root, Window window) {
  if (RaiseWayFor(AnnouncedBy(dpy, root)) == RaiseWay::kRestackAsPager) {
    SendRestack(dpy, root, window, Below);  // as the raise, see RaiseWayFor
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
