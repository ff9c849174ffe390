// When each running timer is next due, on a monotonic millisecond clock.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::x11 {

using TimerId = std::uint64_t;

// Milliseconds on CLOCK_MONOTONIC, unaffected by changes of the wall clock.
std::int64_t MonotonicNowMs();

class TimerSchedule {
 public:
  // (Re)starts the count: the timer is next due at now_ms + interval_ms.
  void Start(TimerId id, unsigned interval_ms, std::int64_t now_ms);
  void Stop(TimerId id);
  bool Running(TimerId id) const;

  // The running timer that fell due first by due_by_ms (the start of this turn of the loop),
  // or 0 when none did. It is next due one interval after it was due, or, when taken more
  // than half an interval late, one interval after now_ms: a tick missed while the thread was
  // busy is dropped, the next one is never bunched onto it, and a timer is taken at most once
  // per turn.
  TimerId TakeDue(std::int64_t due_by_ms, std::int64_t now_ms);

  // Milliseconds until the next timer is due (0 when one is overdue), or -1 when none runs.
  int TimeoutMs(std::int64_t now_ms) const;

 private:
  struct Entry {
    TimerId id;
    unsigned interval_ms;
    std::int64_t next_due_ms;
  };
  std::vector<Entry> entries_;  // in start order, which breaks ties
};

}  // namespace platform::x11
