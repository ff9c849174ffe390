/*
 * Does a Wayland round trip by polling against a deadline instead of blocking. Roundtrips sends a
 * sync request and repeats ReadOnce until the callback sets its flag; kDone from ReadOnce means
 * only that the connection still works, not that the answer came. CompositorSocketName rebuilds
 * the socket's name from the environment.
 */
#include "platform/capture/screencopy/handshake.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/capture/screencopy/wayland_client.h"

namespace platform::screencopy {

namespace {

using Clock = std::chrono::steady_clock;

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener kSyncListener = {.done = OnSyncDone};

// One wait for the compositor's words, read and dispatched.
RoundtripResult ReadOnce(wl_display* display, Clock::time_point deadline) {
  // A read can be prepared only while the queue is empty; once prepared, each path must read or
  // cancel.
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) return RoundtripResult::kFailed;
  short events = POLLIN;
  if (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) {
      wl_display_cancel_read(display);
      return RoundtripResult::kFailed;
    }
    events |= POLLOUT;  // the rest goes out once the socket drains
  }
  // Rounded up, so 0.4 ms left still polls for 1 ms instead of counting as a timeout.
  const auto left_ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd pfd{wl_display_get_fd(display), events, 0};
  const int ready = left_ms > 0 ? poll(&pfd, 1, static_cast<int>(left_ms)) : 0;
  // A wake for POLLOUT alone gives kDone, and the caller's loop then flushes and polls again.
  if (ready <= 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR))) {
    wl_display_cancel_read(display);
    if (ready < 0 && errno != EINTR) return RoundtripResult::kFailed;
    return ready == 0 ? RoundtripResult::kTimedOut : RoundtripResult::kDone;
  }
  if (wl_display_read_events(display) < 0) return RoundtripResult::kFailed;
  return wl_display_dispatch_pending(display) < 0 ? RoundtripResult::kFailed : RoundtripResult::kDone;
}

}  // namespace

RoundtripResult Roundtrips(wl_display* display, int count, int timeout_ms) {
  // Shared by all rounds: of 2500 ms, a first round of 2000 leaves the second 500.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  RoundtripResult result = RoundtripResult::kDone;
  for (int i = 0; i < count && result == RoundtripResult::kDone; ++i) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    if (!callback) return RoundtripResult::kFailed;
    wl_callback_add_listener(callback, &kSyncListener, &done);
    while (!done && result == RoundtripResult::kDone) result = ReadOnce(display, deadline);
    // Needed after a timeout too: a late answer would write to a flag that is gone.
    wl_callback_destroy(callback);
  }
  return result;
}

std::string CompositorSocketName() {
  if (const char* handed = std::getenv("WAYLAND_SOCKET")) return std::string("WAYLAND_SOCKET=") + handed;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const std::string name = display && *display ? display : "wayland-0";
  if (name[0] == '/') return name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return (runtime ? std::string(runtime) : std::string("$XDG_RUNTIME_DIR")) + "/" + name;
}

}  // namespace platform::screencopy
