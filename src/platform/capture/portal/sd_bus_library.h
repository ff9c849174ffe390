// The table of libsystemd's sd-bus functions the portal route's handshake calls, filled when the
// route is tried (sd_bus_functions.h lists them). Code calls them by their own names through
// sd_bus.h; only the loader includes this alone.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace platform::portal {

struct SdBusFunctions {
#define ORVEL_SD_BUS_FUNCTION(result, name, parameters) result(*name) parameters = nullptr;
#include "platform/capture/portal/sd_bus_functions.h"
#undef ORVEL_SD_BUS_FUNCTION
};
extern SdBusFunctions sd_bus_library;

// Opens the library once for the program's life; false with why not (the library or one of
// its functions missing, and the Debian package) in *why_not.
bool LoadSdBus(std::string* why_not);

}  // namespace platform::portal

// The table's signatures are the library's own: a changed one fails the build here.
#define ORVEL_SD_BUS_FUNCTION(result, name, parameters) \
  static_assert(std::is_same_v<decltype(&::name), result(*) parameters>, #name " changed its signature");
#include "platform/capture/portal/sd_bus_functions.h"
#undef ORVEL_SD_BUS_FUNCTION
