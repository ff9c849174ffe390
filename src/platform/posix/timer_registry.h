// The GUI thread's timers on a monotonic millisecond clock: each entry carries its callback,
// so the loop that takes a due timer runs it without a second lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform::posix {

using TimerId = std::uint64_t;

// Milliseconds on CLOCK_MONOTONIC, unaffected by changes of the wall clock.
std::int64_t MonotonicNowMs();

class TimerRegistry {
 public:
  using Callback = std::function<void()>;

  // A new, stopped timer that runs on_tick each time it falls due. Ids are never reused.
  TimerId Add(Callback on_tick);
  // Forgets the timer; a copy of its callback already taken still runs safely.
  void Remove(TimerId id);

  // (Re)starts the count: the timer is next due at now_ms + interval_ms.
  void Start(TimerId id, unsigned interval_ms, std::int64_t now_ms);
  void Stop(TimerId id);
  bool Running(TimerId id) const;
  // Its interval in ms (0 for an unknown timer).
  unsigned IntervalMs(TimerId id) const;
  // A running timer falls due at now_ms and keeps that phase from then on: a tick whose
  // work has just arrived is run at once rather than an interval late. Stopped or resting:
  // no effect.
  void DueAt(TimerId id, std::int64_t now_ms);
  // A running timer whose tick found nothing to do takes no ticks until WakeResting, and
  // keeps its phase meanwhile; it still counts as running. Start and Stop end the rest.
  void Rest(TimerId id);
  bool Resting(TimerId id) const;
  // Every resting timer falls due at the first tick of its own phase at or after now_ms, so
  // the pace stays that of a timer that never rested.
  void WakeResting(std::int64_t now_ms);

  // A copy of the callback of the running timer that fell due first by due_by_ms (the start
  // of this turn of the loop), or an empty one when none did. It is next due one interval
  // after it was due, or, when taken more than half an interval late, one interval after
  // now_ms: a tick missed while the thread was busy is dropped, the next one is never bunched
  // onto it, and a timer is taken at most once per turn. The copy lets a callback that
  // removes its own timer run to its end.
  Callback TakeDue(std::int64_t due_by_ms, std::int64_t now_ms);
  // The timer TakeDue took last (0 before the first): while its callback runs, the tick's own.
  TimerId LastTaken() const { return last_taken_; }

  // Milliseconds until the next timer is due (0 when one is overdue), or -1 when none runs.
  int TimeoutMs(std::int64_t now_ms) const;

 private:
  struct Entry {
    TimerId id;
    Callback on_tick;
    bool running = false;
    bool resting = false;
    unsigned interval_ms = 0;
    std::int64_t next_due_ms = 0;
  };
  Entry* Find(TimerId id);
  const Entry* Find(TimerId id) const;

  std::vector<Entry> entries_;  // running ones in start order, which breaks ties
  TimerId next_id_ = 1;
  TimerId last_taken_ = 0;
};

// The GUI thread's timers, one registry a process: TTimer adds to it, the backend's loop runs it.
TimerRegistry& LoopTimers();

}  // namespace platform::posix
