/*
 * Defines the table of library entry points and fills it on the first LoadPipeWire call, one
 * Resolve per row of the function list; later calls repeat that first outcome, success or failure.
 */
#include "platform/capture/portal/pipewire_library.h"

#include "platform/capture/shared_library.h"

namespace platform::portal {

PipeWireFunctions pipewire_library;

bool LoadPipeWire(std::string* why_not) {
  static const std::string kWhyNot = [] {
    capture::SharedLibrary library("libpipewire-0.3.so.0", "libpipewire-0.3-0");
#define ORVEL_PIPEWIRE_FUNCTION(result, name, parameters) library.Resolve(&pipewire_library.name, #name);
#include "platform/capture/portal/pipewire_functions.h"
#undef ORVEL_PIPEWIRE_FUNCTION
    return library.WhyNot();
  }();
  if (!kWhyNot.empty()) *why_not = kWhyNot;
  return kWhyNot.empty();
}

}  // namespace platform::portal
