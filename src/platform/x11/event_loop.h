// The poll() loop on the X connection: events go to their windows, due timers fire.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <vector>

#include "platform/x11/timer_schedule.h"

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

// The schedule of every TTimer; the main loop fires what falls due.
TimerSchedule& Timers();
// Calls the OnTimer of the live timer with this id (defined with TTimer).
void FireTimer(TimerId id);

// Runs until done(): X events to their windows, due timers through their handlers.
void RunMainLoop(const std::function<bool()>& done);

// Runs until done() handling only the events of the given windows. Input meant for any other
// window is dropped, as a modal box disables the rest; other events wait for the main loop.
void RunModalLoop(const std::vector<Window>& windows, const std::function<bool()>& done);

// Waits up to timeout_ms for an event that matches; other events stay queued.
bool WaitForEvent(const std::function<bool(const XEvent&)>& matches, int timeout_ms,
                  XEvent& out);

}  // namespace platform::x11
