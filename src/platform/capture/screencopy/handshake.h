// The first words with a Wayland compositor, bounded in time: libwayland's own round trip
// waits for ever on a socket that took the connection and never answers (a wedged
// compositor, or another service's socket named by mistake), inside the form's creation.
// Does not bound the connect itself: a compositor that stopped accepting with its listen
// queue full would hold it.
#pragma once

#include <string>

struct wl_display;

namespace platform::screencopy {

enum class RoundtripResult { kDone, kFailed, kTimedOut };

// wl_display_roundtrip `count` times in a row, given up when all of them take longer than
// timeout_ms together.
RoundtripResult Roundtrips(wl_display* display, int count, int timeout_ms);

// The socket wl_display_connect(nullptr) goes to, as a person would name it: a path, or the
// descriptor WAYLAND_SOCKET hands over.
std::string CompositorSocketName();

}  // namespace platform::screencopy
