#include "platform/posix/fd_watch.h"

#include <poll.h>

#include <cerrno>
#include <vector>

namespace platform::posix {

void FdWatchList::Watch(int fd, std::function<void()> on_readable) {
  watches_[fd] = std::move(on_readable);
}

void FdWatchList::Unwatch(int fd) { watches_.erase(fd); }

bool FdWatchList::WaitAndDispatch(int own_fd, int timeout_ms) {
  std::vector<pollfd> nested;
  std::vector<pollfd>& fds = depth_ == 0 ? fds_ : nested;
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(++d) {}
    ~Depth() { --depth; }
  } depth(depth_);
  fds.clear();
  fds.push_back({own_fd, POLLIN, 0});  // poll skips a negative fd
  for (const auto& [fd, on_readable] : watches_) fds.push_back({fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;  // timeout, or EINTR
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
    // Looked up again: an earlier callback may have unwatched this fd. A copy, so a callback
    // that unwatches itself runs to its end.
    const auto found = watches_.find(fds[i].fd);
    if (found == watches_.end()) continue;
    const std::function<void()> on_readable = found->second;
    if (on_readable) on_readable();
  }
  return (fds[0].revents & POLLIN) != 0;
}

}  // namespace platform::posix
