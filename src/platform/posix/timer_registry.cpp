#include "platform/posix/timer_registry.h"

#include <time.h>

#include <algorithm>
#include <climits>

namespace platform::posix {

std::int64_t MonotonicNowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

TimerRegistry::Entry* TimerRegistry::Find(TimerId id) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [id](const Entry& e) { return e.id == id; });
  return found == entries_.end() ? nullptr : &*found;
}

const TimerRegistry::Entry* TimerRegistry::Find(TimerId id) const {
  return const_cast<TimerRegistry*>(this)->Find(id);
}

TimerId TimerRegistry::Add(Callback on_tick) {
  const TimerId id = next_id_++;
  entries_.push_back(Entry{id, std::move(on_tick)});
  return id;
}

void TimerRegistry::Remove(TimerId id) {
  std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
}

void TimerRegistry::Start(TimerId id, unsigned interval_ms, std::int64_t now_ms) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [id](const Entry& e) { return e.id == id; });
  if (found == entries_.end()) return;
  // Last in the list, so that among timers due at once the one started first goes first.
  std::rotate(found, found + 1, entries_.end());
  Entry& e = entries_.back();
  e.running = true;
  e.resting = false;
  e.interval_ms = std::max(interval_ms, 1u);  // a zero interval would be due again in its own turn
  e.next_due_ms = now_ms + e.interval_ms;
}

void TimerRegistry::Stop(TimerId id) {
  if (Entry* e = Find(id)) e->running = e->resting = false;
}

bool TimerRegistry::Running(TimerId id) const {
  const Entry* e = Find(id);
  return e && e->running;
}

unsigned TimerRegistry::IntervalMs(TimerId id) const {
  const Entry* e = Find(id);
  return e ? e->interval_ms : 0;
}

void TimerRegistry::DueAt(TimerId id, std::int64_t now_ms) {
  Entry* e = Find(id);
  if (e && e->running && !e->resting) e->next_due_ms = std::min(e->next_due_ms, now_ms);
}

void TimerRegistry::Rest(TimerId id) {
  Entry* e = Find(id);
  if (e && e->running) e->resting = true;
}

bool TimerRegistry::Resting(TimerId id) const {
  const Entry* e = Find(id);
  return e && e->resting;
}

void TimerRegistry::WakeResting(std::int64_t now_ms) {
  for (Entry& e : entries_) {
    if (!e.resting) continue;
    e.resting = false;
    if (e.next_due_ms < now_ms) {
      const std::int64_t missed = (now_ms - e.next_due_ms + e.interval_ms - 1) / e.interval_ms;
      e.next_due_ms += missed * e.interval_ms;
    }
  }
}

TimerRegistry::Callback TimerRegistry::TakeDue(std::int64_t due_by_ms, std::int64_t now_ms) {
  Entry* first = nullptr;
  for (Entry& e : entries_) {
    if (e.running && !e.resting && e.next_due_ms <= due_by_ms &&
        (!first || e.next_due_ms < first->next_due_ms)) {
      first = &e;
    }
  }
  if (!first) return {};
  // A tick taken a little late keeps the timer's phase, so wake-up latency does not add up
  // to a lower rate; one taken more than half an interval late counts again from now, so
  // ticks missed while the thread was busy are dropped, never bunched or caught up.
  const std::int64_t turn_ms = std::max(now_ms, due_by_ms);
  const bool slightly_late = turn_ms - first->next_due_ms <= first->interval_ms / 2;
  first->next_due_ms = (slightly_late ? first->next_due_ms : turn_ms) + first->interval_ms;
  last_taken_ = first->id;
  return first->on_tick;
}

int TimerRegistry::TimeoutMs(std::int64_t now_ms) const {
  std::int64_t next = INT64_MAX;
  for (const Entry& e : entries_) {
    if (e.running && !e.resting) next = std::min(next, e.next_due_ms);
  }
  if (next == INT64_MAX) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(next - now_ms, 0, INT_MAX));
}

TimerRegistry& LoopTimers() {
  static TimerRegistry timers;
  return timers;
}

}  // namespace platform::posix
