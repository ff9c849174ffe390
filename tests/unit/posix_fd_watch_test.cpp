// The fd watches the X11 main loop waits on beside the X connection (x11::WatchFd).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "platform/posix/fd_watch.h"

namespace {

using platform::posix::FdWatchList;

// The two ends of a pipe, closed afterwards.
struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  void Send(char c) const { ASSERT_EQ(::write(write_end, &c, 1), 1); }
  char Receive() const {
    char c = 0;
    EXPECT_EQ(::read(read_end, &c, 1), 1);
    return c;
  }
};

TEST(FdWatch, AWatchedPipesCallbackRunsWhenItCanBeRead) {
  FdWatchList watches;
  Pipe pipe;
  std::string received;
  watches.Watch(pipe.read_end, [&] { received += pipe.Receive(); });
  // Nothing written: the wait times out and the callback does not run.
  EXPECT_FALSE(watches.WaitAndDispatch(-1, 20));
  EXPECT_EQ(received, "");
  pipe.Send('a');
  EXPECT_FALSE(watches.WaitAndDispatch(-1, 5000));
  EXPECT_EQ(received, "a");
  // Unwatched, a byte waiting no longer runs it.
  watches.Unwatch(pipe.read_end);
  pipe.Send('b');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(watches.WaitAndDispatch(-1, 20));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_EQ(received, "a");
}

TEST(FdWatch, TheOwnFdWakesTheWaitWithoutRunningCallbacks) {
  FdWatchList watches;
  Pipe own, watched;
  int runs = 0;
  watches.Watch(watched.read_end, [&] { ++runs; });
  own.Send('x');
  EXPECT_TRUE(watches.WaitAndDispatch(own.read_end, 5000));
  EXPECT_EQ(runs, 0);
}

TEST(FdWatch, ACallbackMayUnwatchItselfAndAnother) {
  FdWatchList watches;
  Pipe first, second;
  int first_runs = 0, second_runs = 0;
  // Whichever runs first unwatches both, so exactly one of them runs.
  watches.Watch(first.read_end, [&] {
    ++first_runs;
    watches.Unwatch(first.read_end);
    watches.Unwatch(second.read_end);
  });
  watches.Watch(second.read_end, [&] {
    ++second_runs;
    watches.Unwatch(first.read_end);
    watches.Unwatch(second.read_end);
  });
  first.Send('1');
  second.Send('2');
  watches.WaitAndDispatch(-1, 5000);
  EXPECT_EQ(first_runs + second_runs, 1);
  EXPECT_FALSE(watches.Watching(first.read_end));
  EXPECT_FALSE(watches.Watching(second.read_end));
}

TEST(FdWatch, AHangUpRunsTheCallbackSoItCanUnwatch) {
  FdWatchList watches;
  Pipe pipe;
  bool ended = false;
  watches.Watch(pipe.read_end, [&] {
    char c;
    if (::read(pipe.read_end, &c, 1) == 0) {
      ended = true;
      watches.Unwatch(pipe.read_end);
    }
  });
  ::close(pipe.write_end);
  pipe.write_end = -1;
  watches.WaitAndDispatch(-1, 5000);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(watches.Watching(pipe.read_end));
}

}  // namespace
