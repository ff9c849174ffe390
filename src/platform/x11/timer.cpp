// TTimer: an entry in the main loop's schedule; ticks are handled by the GUI thread's loop.
#include <algorithm>
#include <map>

#include "platform/forms.h"
#include "platform/x11/event_loop.h"

namespace platform {

namespace {
// Windows raises shorter intervals to this minimum; a zero interval stops the timer.
constexpr unsigned kMinimumInterval_ms = 10;

std::map<x11::TimerId, TTimer*>& LiveTimers() {
  static auto& timers = *new std::map<x11::TimerId, TTimer*>;  // outlives static teardown
  return timers;
}
}  // namespace

struct TTimer::Impl {
  x11::TimerId id;
  bool enabled;
  unsigned interval_ms;

  void Update() {
    if (enabled && interval_ms > 0) {
      x11::Timers().Start(id, std::max(interval_ms, kMinimumInterval_ms), x11::MonotonicNowMs());
    } else {
      x11::Timers().Stop(id);
    }
  }
};

TTimer::TTimer(TComponent* owner, const TTimerDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  static x11::TimerId next_id = 1;
  impl_->id = next_id++;
  impl_->enabled = design.Enabled;
  impl_->interval_ms = design.Interval;
  LiveTimers()[impl_->id] = this;
  impl_->Update();
}

TTimer::~TTimer() {
  x11::Timers().Stop(impl_->id);
  LiveTimers().erase(impl_->id);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  impl_->Update();
}

bool TTimer::Enabled() const { return impl_->enabled; }

void TTimer::SetInterval(unsigned interval_ms) {
  if (interval_ms == impl_->interval_ms) return;
  impl_->interval_ms = interval_ms;
  impl_->Update();
}

unsigned TTimer::Interval() const { return impl_->interval_ms; }

namespace x11 {

void FireTimer(TimerId id) {
  const auto found = LiveTimers().find(id);
  if (found == LiveTimers().end()) return;
  TTimer* timer = found->second;
  // A copy, so a handler that frees its own timer does not pull the function from under us.
  const TNotifyEvent handler = timer->OnTimer;
  DispatchEvent(handler, timer);
}

}  // namespace x11

}  // namespace platform
