/*
 * Runs a background thread that accepts Unix-socket clients and answers none. The constructor
 * starts it only once the socket listens, leaving listener_ negative on failure; the destructor
 * ends it through the stop pipe. Client descriptors belong to the thread alone.
 */
#include "harness/SilentSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace e2e {

SilentSocket::SilentSocket(std::string path, std::chrono::milliseconds hold_for)
    : path_(std::move(path)), hold_for_(hold_for) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL: with Linux's 108 bytes, the longest path taken is
  // 107.
  if (path_.size() >= sizeof address.sun_path || pipe2(stop_, O_CLOEXEC) != 0) return;
  std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
  // A file already at this path would make bind fail with EADDRINUSE.
  unlink(path_.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
  server_ = std::thread([this] { Serve(); });
}

SilentSocket::~SilentSocket() {
  if (server_.joinable()) {
    (void)!write(stop_[1], "x", 1);
    server_.join();
  }
  // Closed only after the join, since Serve polls them until it returns.
  for (int fd : {listener_, stop_[0], stop_[1]})
    if (fd >= 0) close(fd);
  if (listener_ >= 0) unlink(path_.c_str());
}

void SilentSocket::Serve() {
  using Clock = std::chrono::steady_clock;
  struct Held {
    int fd;
    Clock::time_point until;
  };
  std::vector<Held> held;
  for (;;) {
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const Held& h : held) fds.push_back({h.fd, POLLIN, 0});
    // The 50 ms timeout lets expired holds be noticed, as they raise no event.
    if (poll(fds.data(), fds.size(), 50) < 0) continue;
    if (fds[0].revents) break;
    std::vector<Held> kept;
    for (size_t i = 0; i < held.size(); ++i) {
      char dropped[4096];
      // held[i] sits at fds[i + 2], behind the two fixed entries; a read of 0 means the client
      // hung up.
      const bool hung_up = (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) &&
                           read(held[i].fd, dropped, sizeof dropped) <= 0;
      if (hung_up || Clock::now() >= held[i].until) close(held[i].fd);
      else kept.push_back(held[i]);
    }
    held.swap(kept);
    if (fds[1].revents & POLLIN) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) held.push_back({client, Clock::now() + hold_for_});
    }
  }
  for (const Held& h : held) close(h.fd);
}

}  // namespace e2e
