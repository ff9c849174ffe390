// File descriptors a loop waits on beside its own, each with what to do when it can be read.
#pragma once

#include <poll.h>

#include <functional>
#include <map>
#include <vector>

namespace platform::posix {

class FdWatchList {
 public:
  // Replaces an earlier watch of the same fd.
  void Watch(int fd, std::function<void()> on_readable);
  void Unwatch(int fd);
  bool Watching(int fd) const { return watches_.count(fd) != 0; }

  // Waits up to timeout_ms (-1: no limit) until own_fd (ignored when negative) or a watched fd
  // can be read, then runs the callback of each watched fd that can, or that hung up or
  // failed, so the callback reads the end and unwatches. A callback may watch or unwatch any
  // fd, itself included. True when own_fd can be read.
  bool WaitAndDispatch(int own_fd, int timeout_ms);

 private:
  std::map<int, std::function<void()>> watches_;
  // The outermost wait's list, kept so that a tick's wait allocates nothing; a wait inside a
  // callback (a modal loop) makes its own.
  std::vector<pollfd> fds_;
  int depth_ = 0;
};

}  // namespace platform::posix
