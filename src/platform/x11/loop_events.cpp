#include "platform/x11/loop_events.h"

#include <poll.h>

#include <algorithm>
#include <exception>
#include <map>

#include "platform/backend.h"
#include "platform/posix/fd_watch.h"
#include "platform/system.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/route_root_screen.h"

namespace platform::x11 {

namespace {

std::map<Window, EventTarget*>& Targets() {
  static std::map<Window, EventTarget*> targets;
  return targets;
}

posix::FdWatchList& Watches() {
  static posix::FdWatchList watches;
  return watches;
}

bool g_in_tick = false;

std::map<int, std::function<void(const XEvent&)>>& TypeHandlers() {
  static std::map<int, std::function<void(const XEvent&)>> handlers;
  return handlers;
}

std::function<void(const XEvent&)>& RootWatch() {
  static std::function<void(const XEvent&)> watch;
  return watch;
}

void Dispatch(XEvent& event) {
  if (RootScreen::TakeEvent(event)) return;  // what was drawn on the screen: for its watch
  if (event.xany.window == Root() && RootWatch()) RootWatch()(event);
  const auto by_type = TypeHandlers().find(event.type);
  if (by_type != TypeHandlers().end()) {
    const auto handler = by_type->second;  // it may forget its own type
    handler(event);
    return;
  }
  const auto found = Targets().find(event.xany.window);
  if (found != Targets().end()) found->second->HandleEvent(event);
}

// An X error that came with no grab waiting for it becomes the platform's error, shown in
// the standard box; the loop goes on. Once the main window is gone, errors about resources
// that went with it are expected (drawing under way into it, the button's redraw) and the
// program is ending: they open no box.
void ReportUntrappedError(const std::function<bool()>& main_window_gone) {
  const int code = UntrappedErrorCode();
  const std::string error = TakeUntrappedError();
  if (error.empty()) return;
  if (IsGoneResourceError(code) && main_window_gone()) return;
  detail::ReportError(Exception(error));
}

// Blocks until the connection has something to read or timeout_ms passed (-1: no limit).
// Flushes first; a flush may itself read what came meanwhile (xcb reads while it writes),
// which leaves the socket empty, so that is looked for before the wait and nothing is
// left queued behind it.
void FlushAndWaitForConnection(int timeout_ms) {
  Display* dpy = Dpy();
  const int queued = XQLength(dpy);
  if (XEventsQueued(dpy, QueuedAfterFlush) > queued) return;
  pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
  poll(&fd, 1, timeout_ms);
  XEventsQueued(dpy, QueuedAfterReading);
}

bool IsInput(const XEvent& e) {
  switch (e.type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
      return true;
    default:
      return false;
  }
}

struct ModalFilter {
  const std::vector<Window>* windows;
  bool Owns(Window w) const {
    return std::find(windows->begin(), windows->end(), w) != windows->end();
  }
};

Bool TakeModalEvent(Display*, XEvent* e, XPointer arg) {
  const auto* filter = reinterpret_cast<const ModalFilter*>(arg);
  return (filter->Owns(e->xany.window) || IsInput(*e)) ? True : False;
}

Bool MatchesFunction(Display*, XEvent* e, XPointer arg) {
  const auto* matches = reinterpret_cast<const std::function<bool(const XEvent&)>*>(arg);
  return (*matches)(*e) ? True : False;
}

}  // namespace

void RegisterWindow(Window window, EventTarget* target) { Targets()[window] = target; }
void UnregisterWindow(Window window) { Targets().erase(window); }

void WatchFd(int fd, std::function<void()> on_readable) {
  Watches().Watch(fd, [on_readable = std::move(on_readable)] {
    try {
      on_readable();
    } catch (const std::exception& e) {
      detail::ReportError(e);
    } catch (...) {
      detail::ReportError(Exception("Unknown error"));
    }
  });
}

void UnwatchFd(int fd) { Watches().Unwatch(fd); }

void WatchRootEvents(long mask, std::function<void(const XEvent&)> seen) {
  if (!RootWatch()) BeforeDisplayCloses([] { RootWatch() = nullptr; });
  XWindowAttributes attributes{};
  const long selected = XGetWindowAttributes(Dpy(), Root(), &attributes) ? attributes.your_event_mask : 0;
  XSelectInput(Dpy(), Root(), selected | mask);
  RootWatch() = std::move(seen);
}

void HandleEventType(int type, std::function<void(const XEvent&)> handler) {
  TypeHandlers()[type] = std::move(handler);
}

void ForgetEventType(int type) { TypeHandlers().erase(type); }

void RunMainLoop(const std::function<bool()>& done, const std::function<bool()>& main_window_gone) {
  Display* dpy = Dpy();
  // The connection is read only when it may hold something Xlib has not: after a wait that
  // found it readable, or once requests went out (a reply they waited for may have brought
  // events along). So a still tick, which sends nothing, makes no empty read of the socket.
  bool readable = true;
  unsigned long flushed_at = 0;  // NextRequest when the connection was last flushed and read
  const auto take_in = [&] {
    flushed_at = NextRequest(dpy);
    return XPending(dpy);  // flushes what was sent, then reads
  };
  while (!done()) {
    // Only what is queued now, so a flood of events cannot hold the timers back; and only
    // while something is still queued, as a modal box inside a handler takes events too.
    const bool read = readable || NextRequest(dpy) != flushed_at;
    const int queued = read ? take_in() : XEventsQueued(dpy, QueuedAlready);
    for (int budget = queued;
         budget > 0 && XEventsQueued(dpy, QueuedAlready) > 0 && !done(); --budget) {
      XEvent event;
      XNextEvent(dpy, &event);
      Dispatch(event);
      ReportUntrappedError(main_window_gone);
    }
    const std::int64_t turn_ms = posix::MonotonicNowMs();
    while (!done()) {
      const posix::TimerRegistry::Callback on_tick = posix::LoopTimers().TakeDue(turn_ms, posix::MonotonicNowMs());
      if (!on_tick) break;
      {
        struct Ticking {
          Ticking() { g_in_tick = true; }
          ~Ticking() { g_in_tick = false; }
        } ticking;
        on_tick();
      }
      ReportUntrappedError(main_window_gone);
    }
    if (done()) continue;
    readable = false;
    const bool sent = NextRequest(dpy) != flushed_at;
    if ((sent ? take_in() : XEventsQueued(dpy, QueuedAlready)) > 0) continue;
    readable = Watches().WaitAndDispatch(ConnectionNumber(dpy),
                                         posix::LoopTimers().TimeoutMs(posix::MonotonicNowMs()));
    ReportUntrappedError(main_window_gone);
  }
  XFlush(dpy);
}

bool InTimerTick() { return g_in_tick; }

void WakeRestingTimers() { posix::LoopTimers().WakeResting(posix::MonotonicNowMs()); }

void RunModalLoop(const std::vector<Window>& windows, const std::function<bool()>& done) {
  Display* dpy = Dpy();
  ModalFilter filter{&windows};
  while (!done()) {
    XEvent event;
    if (XCheckIfEvent(dpy, &event, TakeModalEvent, reinterpret_cast<XPointer>(&filter))) {
      if (filter.Owns(event.xany.window)) Dispatch(event);
      continue;
    }
    FlushAndWaitForConnection(-1);
  }
  XFlush(dpy);
}

bool WaitForEvent(const std::function<bool(const XEvent&)>& matches, int timeout_ms,
                  XEvent& out) {
  Display* dpy = Dpy();
  const std::int64_t deadline_ms = posix::MonotonicNowMs() + timeout_ms;
  auto* arg = reinterpret_cast<XPointer>(const_cast<std::function<bool(const XEvent&)>*>(&matches));
  XFlush(dpy);
  for (;;) {
    if (XCheckIfEvent(dpy, &out, MatchesFunction, arg)) return true;
    const std::int64_t left_ms = deadline_ms - posix::MonotonicNowMs();
    if (left_ms <= 0) return false;
    FlushAndWaitForConnection(static_cast<int>(left_ms));
  }
}

}  // namespace platform::x11
