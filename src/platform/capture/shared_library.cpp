#include "platform/capture/shared_library.h"

#include <dlfcn.h>

namespace platform::capture {

SharedLibrary::SharedLibrary(const char* soname, const char* package) : soname_(soname), package_(package) {
  // RTLD_LOCAL: our table is the only way in, so no later library binds to these by chance.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* SharedLibrary::Find(const char* name) {
  void* address = handle_ ? dlsym(handle_, name) : nullptr;
  if (handle_ && !address && first_missing_.empty()) first_missing_ = name;
  return address;
}

std::string SharedLibrary::WhyNot() const {
  const std::string package = std::string(" (Debian package ") + package_ + ")";
  if (!handle_) return std::string(soname_) + " is not installed or cannot be loaded" + package;
  if (!first_missing_.empty()) {
    return std::string(soname_) + " is too old: it has no " + first_missing_ + "; a newer one is needed" + package;
  }
  return "";
}

}  // namespace platform::capture
