// The main loop's timer registry: due times, dropped ticks, one tick per timer per turn, and
// the callback each entry carries.
#include <gtest/gtest.h>

#include <map>

#include "platform/posix/timer_registry.h"

namespace {

using platform::posix::TimerId;
using platform::posix::TimerRegistry;

// A registry whose timers are named by small numbers; a taken timer's callback says its name.
class Timers {
 public:
  void Start(int name, unsigned interval_ms, std::int64_t now_ms) {
    if (!ids_.count(name)) ids_[name] = registry_.Add([this, name] { fired_ = name; });
    registry_.Start(ids_[name], interval_ms, now_ms);
  }
  void Stop(int name) { registry_.Stop(ids_.at(name)); }
  void DueAt(int name, std::int64_t now_ms) { registry_.DueAt(ids_.at(name), now_ms); }
  void Rest(int name) { registry_.Rest(ids_.at(name)); }
  TimerId Id(int name) const { return ids_.at(name); }
  bool Running(int name) const { return registry_.Running(ids_.at(name)); }
  // The name of the timer taken and run, or 0 when none fell due.
  unsigned TakeDue(std::int64_t due_by_ms, std::int64_t now_ms) {
    fired_ = 0;
    if (const auto on_tick = registry_.TakeDue(due_by_ms, now_ms)) on_tick();
    return static_cast<unsigned>(fired_);
  }
  int TimeoutMs(std::int64_t now_ms) const { return registry_.TimeoutMs(now_ms); }
  TimerRegistry& registry() { return registry_; }

 private:
  TimerRegistry registry_;
  std::map<int, TimerId> ids_;
  int fired_ = 0;
};

}  // namespace

TEST(TimerRegistry, FirstTickIsOneIntervalAfterTheStart) {
  Timers s;
  s.Start(1, 40, 1000);
  EXPECT_EQ(s.TimeoutMs(1000), 40);
  EXPECT_EQ(s.TakeDue(1039, 1039), 0u);
  EXPECT_EQ(s.TimeoutMs(1039), 1);
  EXPECT_EQ(s.TakeDue(1040, 1040), 1u);
  EXPECT_EQ(s.TimeoutMs(1040), 40);
}

TEST(TimerRegistry, TicksMissedWhileBusyAreDroppedNotCaughtUp) {
  Timers s;
  s.Start(1, 40, 0);
  // The thread was busy from 0 to 130: three ticks fell due, one is delivered.
  EXPECT_EQ(s.TakeDue(130, 130), 1u);
  EXPECT_EQ(s.TakeDue(130, 130), 0u);
  // The next one counts from when the late one fired.
  EXPECT_EQ(s.TimeoutMs(130), 40);
  EXPECT_EQ(s.TakeDue(169, 169), 0u);
  EXPECT_EQ(s.TakeDue(170, 170), 1u);
}

TEST(TimerRegistry, EachDueTimerFiresOncePerTurnEarliestFirst) {
  Timers s;
  s.Start(1, 40, 0);    // due at 40
  s.Start(2, 1000, 0);  // due at 1000
  s.Start(3, 30, 0);    // due at 30
  // One turn starting at 1000 whose handlers take 25 ms each.
  EXPECT_EQ(s.TakeDue(1000, 1000), 3u);
  EXPECT_EQ(s.TakeDue(1000, 1025), 1u);
  EXPECT_EQ(s.TakeDue(1000, 1050), 2u);
  EXPECT_EQ(s.TakeDue(1000, 1075), 0u);
  // Late ones rescheduled from when they ran: 3 at 1030, 1 at 1065; 2 was on time: 2000.
  EXPECT_EQ(s.TimeoutMs(1010), 20);
  EXPECT_EQ(s.TakeDue(1064, 1064), 3u);  // next at 1060 has passed too: 1094
  EXPECT_EQ(s.TakeDue(1064, 1064), 0u);
  EXPECT_EQ(s.TimeoutMs(1064), 1);
  EXPECT_EQ(s.TakeDue(2049, 2049), 1u);
  EXPECT_EQ(s.TakeDue(2049, 2049), 3u);
  EXPECT_EQ(s.TakeDue(2049, 2049), 2u);
  EXPECT_EQ(s.TakeDue(2049, 2049), 0u);
  EXPECT_EQ(s.TimeoutMs(2049), 30);  // 3 at 2079, 1 at 2089, 2 at 3000
}

TEST(TimerRegistry, SlightlyLateTicksKeepThePhase) {
  Timers s;
  s.Start(1, 40, 0);
  // Each wake-up a millisecond or two late: 25 ticks still take one second, not 1.04 s.
  std::int64_t now = 0;
  int ticks = 0;
  for (int turn = 0; turn < 25; ++turn) {
    now += s.TimeoutMs(now) + 1 + turn % 2;
    if (s.TakeDue(now, now) == 1u) ++ticks;
  }
  EXPECT_EQ(ticks, 25);
  EXPECT_EQ(s.TimeoutMs(now), 1000 + 40 - now);
}

TEST(TimerRegistry, ATickMuchLateIsNotFollowedCloselyByTheNext) {
  Timers s;
  s.Start(1, 40, 0);
  // Due at 40, taken at 79: the next must not come at 80, a millisecond later.
  EXPECT_EQ(s.TakeDue(79, 79), 1u);
  EXPECT_EQ(s.TakeDue(80, 80), 0u);
  EXPECT_EQ(s.TimeoutMs(79), 40);
  // Half an interval late still keeps the phase.
  EXPECT_EQ(s.TakeDue(139, 139), 1u);  // due at 119
  EXPECT_EQ(s.TimeoutMs(139), 20);
}

// A tick brought forward to when its work arrived runs then, keeps that phase, and is never
// followed closely by the tick it replaced; a stopped timer stays stopped, and a due time is
// never put later.
TEST(TimerRegistry, ATickBroughtForwardKeepsItsNewPhase) {
  Timers s;
  s.Start(1, 40, 0);
  EXPECT_EQ(s.TakeDue(40, 40), 1u);
  EXPECT_EQ(s.registry().LastTaken(), s.Id(1));
  s.DueAt(1, 57);
  EXPECT_EQ(s.TimeoutMs(57), 0);
  EXPECT_EQ(s.TakeDue(57, 58), 1u);
  EXPECT_EQ(s.TakeDue(80, 80), 0u) << "the tick it replaced";
  EXPECT_EQ(s.TakeDue(97, 97), 1u);
  s.DueAt(1, 200);  // later than it is due: no change
  EXPECT_EQ(s.TakeDue(137, 137), 1u);
  s.Stop(1);
  s.DueAt(1, 150);
  EXPECT_EQ(s.TakeDue(150, 150), 0u);
  EXPECT_FALSE(s.Running(1));
}

// A timer resting from 40 on (phase 0, interval 40) and woken at `wake`: where its next tick
// falls, and that nothing was due meanwhile while the other timer went on ticking.
TEST(TimerRegistry, ARestingTimerTakesNoTicksAndWakesOnItsOwnPhase) {
  struct Case {
    std::int64_t wake, next_tick;
  } cases[] = {{41, 80}, {80, 80}, {81, 120}, {1000, 1000}, {1001, 1040}, {100039, 100040}};
  for (const Case& c : cases) {
    Timers s;
    s.Start(1, 40, 0);
    s.Start(2, 1000000, 0);
    ASSERT_EQ(s.TakeDue(40, 40), 1u);
    s.Rest(1);
    EXPECT_TRUE(s.Running(1)) << "resting is not stopped";
    EXPECT_EQ(s.TimeoutMs(41), 1000000 - 41) << "only the other timer can wake the loop";
    for (std::int64_t t = 41; t < c.wake; t += 97) {
      const unsigned fired = s.TakeDue(t, t);
      EXPECT_TRUE(fired == 0 || fired == 2) << "timer 1 ticked at " << t << " while resting";
    }
    s.registry().WakeResting(c.wake);
    EXPECT_EQ(s.TimeoutMs(c.wake), static_cast<int>(c.next_tick - c.wake)) << "woken at " << c.wake;
    EXPECT_EQ(s.TakeDue(c.next_tick - 1, c.next_tick - 1), 0u) << "woken at " << c.wake;
    EXPECT_EQ(s.TakeDue(c.next_tick, c.next_tick), 1u) << "woken at " << c.wake;
  }
}

TEST(TimerRegistry, StartAndStopEndARestAndARestingTimerIsNotBroughtForward) {
  Timers s;
  s.Start(1, 40, 0);
  s.Rest(1);
  s.DueAt(1, 10);
  EXPECT_EQ(s.TimeoutMs(10), -1);
  s.Stop(1);
  EXPECT_FALSE(s.registry().Resting(s.Id(1)));
  s.Start(1, 40, 100);
  EXPECT_EQ(s.TimeoutMs(100), 40);
  s.Rest(1);
  s.Start(1, 40, 200);
  EXPECT_FALSE(s.registry().Resting(s.Id(1)));
  EXPECT_EQ(s.TakeDue(240, 240), 1u);
  s.Stop(1);
  s.Rest(1);  // a stopped timer cannot rest, and so is not started by a wake
  s.registry().WakeResting(300);
  EXPECT_FALSE(s.Running(1));
  EXPECT_EQ(s.TimeoutMs(300), -1);
}

TEST(TimerRegistry, StopAndRestart) {
  Timers s;
  EXPECT_EQ(s.TimeoutMs(0), -1);
  s.Start(7, 100, 0);
  EXPECT_TRUE(s.Running(7));
  s.Stop(7);
  EXPECT_FALSE(s.Running(7));
  EXPECT_EQ(s.TimeoutMs(500), -1);
  EXPECT_EQ(s.TakeDue(500, 500), 0u);
  // Starting again counts from the new start, not from the old schedule.
  s.Start(7, 100, 500);
  EXPECT_EQ(s.TakeDue(599, 599), 0u);
  EXPECT_EQ(s.TakeDue(600, 600), 7u);
  // Restarting a running timer moves its due time too.
  s.Start(7, 100, 650);
  EXPECT_EQ(s.TakeDue(700, 700), 0u);
  EXPECT_EQ(s.TakeDue(750, 750), 7u);
}

TEST(TimerRegistry, ZeroIntervalCannotSpinWithinATurn) {
  Timers s;
  s.Start(1, 0, 0);
  EXPECT_EQ(s.TakeDue(5, 5), 1u);
  EXPECT_EQ(s.TakeDue(5, 5), 0u);
}

TEST(TimerRegistry, EachEntryRunsItsOwnCallbackAndARemovedOneNoMore) {
  TimerRegistry r;
  int a = 0, b = 0;
  const TimerId first = r.Add([&] { ++a; });
  const TimerId second = r.Add([&] { ++b; });
  EXPECT_NE(first, second);
  EXPECT_FALSE(r.Running(first)) << "added stopped";
  r.Start(first, 10, 0);
  r.Start(second, 10, 0);
  r.TakeDue(10, 10)();
  r.TakeDue(10, 10)();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  // A callback taken before its timer is removed still runs: it is a copy.
  const auto taken = r.TakeDue(20, 20);
  r.Remove(first);
  taken();
  EXPECT_EQ(a, 2);
  EXPECT_FALSE(r.Running(first));
  r.TakeDue(20, 20)();
  EXPECT_EQ(b, 2);
  r.Remove(second);
  EXPECT_EQ(r.TimeoutMs(40), -1);
  EXPECT_FALSE(r.TakeDue(1000, 1000));
}
