// The poll() loop on the X connection: events go to their windows, due timers fire, and
// watched file descriptors (other clients the backend talks to) are served.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <vector>

#include "platform/posix/timer_registry.h"

namespace platform::x11 {

// Something that owns an X window and handles the events sent to it.
class EventTarget {
 public:
  virtual void HandleEvent(XEvent& event) = 0;

 protected:
  ~EventTarget() = default;
};

void RegisterWindow(Window window, EventTarget* target);
void UnregisterWindow(Window window);

// Events of one type that come for no window of ours (an extension's, as MIT-SHM's
// completions) go to handler, in the main loop; one handler a type.
void HandleEventType(int type, std::function<void(const XEvent&)> handler);
void ForgetEventType(int type);

// Selects mask on the root (added to what is selected) and hands each event that comes for
// the root to seen, from the main loop, before the root's own target gets it. One watch.
void WatchRootEvents(long mask, std::function<void(const XEvent&)> seen);

// The main loop also waits on fd and runs on_readable on the GUI thread when it can be read
// (or hung up), between timer ticks, never inside one: a modal box's loop leaves it waiting.
// An error escaping on_readable goes to the error box. A second watch of fd replaces the first.
void WatchFd(int fd, std::function<void()> on_readable);
void UnwatchFd(int fd);

// Runs until done(): X events to their windows, due timers through their handlers. An X
// error that no grab waited for goes to the error box, except one about a resource that went
// with the main window once main_window_gone() says it has gone (another client destroyed
// it): drawing under way into it is expected to fail, and the program is ending.
void RunMainLoop(const std::function<bool()>& done,
                 const std::function<bool()>& main_window_gone = [] { return false; });

// Whether a timer's tick is running now, on the main loop.
bool InTimerTick();
// A timer whose tick found nothing to do may rest (posix::TimerRegistry::Rest) until what it
// reads changes; this wakes every resting one at the next tick of its phase. Called for all
// that can make a tick differ: the screen drawn on, its layout changed, a window to redraw.
void WakeRestingTimers();

// Runs until done() handling only the events of the given windows. Input meant for any other
// window is dropped, as a modal box disables the rest; other events wait for the main loop.
void RunModalLoop(const std::vector<Window>& windows, const std::function<bool()>& done);

// Waits up to timeout_ms for an event that matches; other events stay queued.
bool WaitForEvent(const std::function<bool(const XEvent&)>& matches, int timeout_ms,
                  XEvent& out);

}  // namespace platform::x11
