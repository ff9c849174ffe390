// The table of libpipewire-0.3 functions the portal route's stream calls, filled when the
// route is tried (pipewire_functions.h lists them). Code calls them by their own names through
// pipewire.h; only the loader includes this alone.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace platform::portal {

struct PipeWireFunctions {
#define ORVEL_PIPEWIRE_FUNCTION(result, name, parameters) result(*name) parameters = nullptr;
#include "platform/capture/portal/pipewire_functions.h"
#undef ORVEL_PIPEWIRE_FUNCTION
};
extern PipeWireFunctions pipewire_library;

// Opens the library once for the program's life; false with why not (the library or one of
// its functions missing, and the Debian package) in *why_not.
bool LoadPipeWire(std::string* why_not);

}  // namespace platform::portal

// The table's signatures are the library's own: a changed one fails the build here. gcc
// says it drops pw_properties_new's sentinel attribute from the compared type; it is no part
// of the signature.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define ORVEL_PIPEWIRE_FUNCTION(result, name, parameters) \
  static_assert(std::is_same_v<decltype(&::name), result(*) parameters>, #name " changed its signature");
#include "platform/capture/portal/pipewire_functions.h"
#undef ORVEL_PIPEWIRE_FUNCTION
#pragma GCC diagnostic pop
