// The table of libwayland-client's functions the screencopy route calls, filled when the
// route is tried (wayland_client_functions.h lists them). Code calls them by their own names
// through wayland_client.h; only the loader includes this alone.
#pragma once

#include <wayland-client-core.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace platform::screencopy {

struct WaylandClientFunctions {
#define ORVEL_WAYLAND_CLIENT_FUNCTION(result, name, parameters) result(*name) parameters = nullptr;
#include "platform/capture/screencopy/wayland_client_functions.h"
#undef ORVEL_WAYLAND_CLIENT_FUNCTION
};
extern WaylandClientFunctions wayland_client_library;

// Opens the library once for the program's life; false with why not (the library or one of
// its functions missing, and the Debian package) in *why_not.
bool LoadWaylandClient(std::string* why_not);

}  // namespace platform::screencopy

// The table's signatures are wayland-client's own: a changed one fails the build here.
#define ORVEL_WAYLAND_CLIENT_FUNCTION(result, name, parameters) \
  static_assert(std::is_same_v<decltype(&::name), result(*) parameters>, #name " changed its signature");
#include "platform/capture/screencopy/wayland_client_functions.h"
#undef ORVEL_WAYLAND_CLIENT_FUNCTION
