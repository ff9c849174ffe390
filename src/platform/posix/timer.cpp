// TTimer for the POSIX backends: an entry in the GUI thread's timer registry, carrying the call
// of its OnTimer; the backend's loop runs ticks one at a time, so a tick is never re-entered.
// Does not: tick while a modal box is up (its loop runs no timers; the tick is dropped).
#include <algorithm>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/posix/timer_registry.h"

namespace platform {

namespace {
// Windows raises shorter intervals to this minimum; a zero interval stops the timer.
constexpr unsigned kMinimumInterval_ms = 10;
}  // namespace

struct TTimer::Impl {
  posix::TimerId id = 0;
  bool enabled = false;
  unsigned interval_ms = 0;

  void Update() {
    if (enabled && interval_ms > 0) {
      posix::LoopTimers().Start(id, std::max(interval_ms, kMinimumInterval_ms), posix::MonotonicNowMs());
    } else {
      posix::LoopTimers().Stop(id);
    }
  }
};

TTimer::TTimer(TComponent* owner, const TTimerDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  impl_->id = posix::LoopTimers().Add([this] {
    // A copy, so a handler that frees its own timer does not pull the function from under us.
    const TNotifyEvent handler = OnTimer;
    DispatchEvent(handler, this);
  });
  impl_->enabled = design.Enabled;
  impl_->interval_ms = design.Interval;
  impl_->Update();
}

TTimer::~TTimer() { posix::LoopTimers().Remove(impl_->id); }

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

}  // namespace platform
