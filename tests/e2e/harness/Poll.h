// Waiting for the system under test: every wait polls a condition until a deadline.
#pragma once

#include <chrono>
#include <thread>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// True as soon as done() holds; false once timeout has passed without it.
template <class Condition>
bool WaitUntil(milliseconds timeout, Condition&& done, milliseconds poll_interval = milliseconds(15)) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll_interval);
  }
}

inline double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace e2e
