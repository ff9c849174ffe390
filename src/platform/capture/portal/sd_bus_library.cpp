/*
 * Fills the program's one table of sd-bus function pointers from libsystemd at run time and keeps
 * the outcome for later calls.
 */
#include "platform/capture/portal/sd_bus_library.h"

#include "platform/capture/shared_library.h"

namespace platform::portal {

SdBusFunctions sd_bus_library;

bool LoadSdBus(std::string* why_not) {
  // Runs once, so a failed load is remembered too.
  static const std::string kWhyNot = [] {
    capture::SharedLibrary library("libsystemd.so.0", "libsystemd0");
#define ORVEL_SD_BUS_FUNCTION(result, name, parameters) library.Resolve(&sd_bus_library.name, #name);
#include "platform/capture/portal/sd_bus_functions.h"
#undef ORVEL_SD_BUS_FUNCTION
    return library.WhyNot();
  }();
  if (!kWhyNot.empty()) *why_not = kWhyNot;
  return kWhyNot.empty();
}

}  // namespace platform::portal
