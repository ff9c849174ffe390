#include "platform/capture/screencopy/wayland_client_library.h"

#include "platform/capture/shared_library.h"

namespace platform::screencopy {

WaylandClientFunctions wayland_client_library;

bool LoadWaylandClient(std::string* why_not) {
  static const std::string kWhyNot = [] {
    capture::SharedLibrary library("libwayland-client.so.0", "libwayland-client0");
#define ORVEL_WAYLAND_CLIENT_FUNCTION(result, name, parameters) library.Resolve(&wayland_client_library.name, #name);
#include "platform/capture/screencopy/wayland_client_functions.h"
#undef ORVEL_WAYLAND_CLIENT_FUNCTION
    return library.WhyNot();
  }();
  if (!kWhyNot.empty()) *why_not = kWhyNot;
  return kWhyNot.empty();
}

}  // namespace platform::screencopy
