#include "platform/x11/timer_schedule.h"

#include <time.h>

#include <algorithm>
#include <climits>

namespace platform::x11 {

std::int64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void TimerSchedule::Start(TimerId id, unsigned interval_ms, std::int64_t now_ms) {
  Stop(id);
  interval_ms = std::max(interval_ms, 1u);  // a zero interval would be due again in its own turn
  entries_.push_back({id, interval_ms, now_ms + interval_ms});
}

void TimerSchedule::Stop(TimerId id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

bool TimerSchedule::Running(TimerId id) const {
  return std::any_of(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
}

TimerId TimerSchedule::TakeDue(std::int64_t due_by_ms, std::int64_t now_ms) {
  Entry* first = nullptr;
  for (Entry& e : entries_) {
    if (e.next_due_ms <= due_by_ms && (!first || e.next_due_ms < first->next_due_ms)) first = &e;
  }
  if (!first) return 0;
  // A tick taken a little late keeps the timer's phase, so wake-up latency does not add up
  // to a lower rate; one taken more than half an interval late counts again from now, so
  // ticks missed while the thread was busy are dropped, never bunched or caught up.
  const std::int64_t turn_ms = std::max(now_ms, due_by_ms);
  const bool slightly_late = turn_ms - first->next_due_ms <= first->interval_ms / 2;
  first->next_due_ms = (slightly_late ? first->next_due_ms : turn_ms) + first->interval_ms;
  return first->id;
}

int TimerSchedule::TimeoutMs(std::int64_t now_ms) const {
  if (entries_.empty()) return -1;
  std::int64_t next = entries_.front().next_due_ms;
  for (const Entry& e : entries_) next = std::min(next, e.next_due_ms);
  return static_cast<int>(std::clamp<std::int64_t>(next - now_ms, 0, INT_MAX));
}

}  // namespace platform::x11
