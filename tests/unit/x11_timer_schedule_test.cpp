// The main loop's timer schedule: due times, dropped ticks, one tick per timer per turn.
#include <gtest/gtest.h>

#include "platform/x11/timer_schedule.h"

using platform::x11::TimerId;
using platform::x11::TimerSchedule;

TEST(TimerSchedule, FirstTickIsOneIntervalAfterTheStart) {
  TimerSchedule s;
  s.Start(1, 40, 1000);
  EXPECT_EQ(s.TimeoutMs(1000), 40);
  EXPECT_EQ(s.TakeDue(1039, 1039), 0u);
  EXPECT_EQ(s.TimeoutMs(1039), 1);
  EXPECT_EQ(s.TakeDue(1040, 1040), 1u);
  EXPECT_EQ(s.TimeoutMs(1040), 40);
}

TEST(TimerSchedule, TicksMissedWhileBusyAreDroppedNotCaughtUp) {
  TimerSchedule s;
  s.Start(1, 40, 0);
  // The thread was busy from 0 to 130: three ticks fell due, one is delivered.
  EXPECT_EQ(s.TakeDue(130, 130), 1u);
  EXPECT_EQ(s.TakeDue(130, 130), 0u);
  // The next one counts from when the late one fired.
  EXPECT_EQ(s.TimeoutMs(130), 40);
  EXPECT_EQ(s.TakeDue(169, 169), 0u);
  EXPECT_EQ(s.TakeDue(170, 170), 1u);
}

TEST(TimerSchedule, EachDueTimerFiresOncePerTurnEarliestFirst) {
  TimerSchedule s;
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

TEST(TimerSchedule, SlightlyLateTicksKeepThePhase) {
  TimerSchedule s;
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

TEST(TimerSchedule, ATickMuchLateIsNotFollowedCloselyByTheNext) {
  TimerSchedule s;
  s.Start(1, 40, 0);
  // Due at 40, taken at 79: the next must not come at 80, a millisecond later.
  EXPECT_EQ(s.TakeDue(79, 79), 1u);
  EXPECT_EQ(s.TakeDue(80, 80), 0u);
  EXPECT_EQ(s.TimeoutMs(79), 40);
  // Half an interval late still keeps the phase.
  EXPECT_EQ(s.TakeDue(139, 139), 1u);  // due at 119
  EXPECT_EQ(s.TimeoutMs(139), 20);
}

TEST(TimerSchedule, StopAndRestart) {
  TimerSchedule s;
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

TEST(TimerSchedule, ZeroIntervalCannotSpinWithinATurn) {
  TimerSchedule s;
  s.Start(1, 0, 0);
  EXPECT_EQ(s.TakeDue(5, 5), 1u);
  EXPECT_EQ(s.TakeDue(5, 5), 0u);
}
