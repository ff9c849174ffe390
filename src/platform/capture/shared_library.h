// A library of a capture route, opened (dlopen) when the route is tried rather than at the
// program's start, since an X11 desktop may have none of them. Each library's loader fills
// its table of functions from one list through Resolve(); a library missing, or too old to
// have every function listed, is the route's reason, naming the Debian package to install.
// Does not: close a library again (its functions stay callable for the program's life).
#pragma once

#include <string>

namespace platform::capture {

class SharedLibrary {
 public:
  // soname as the loader looks it up (libwayland-client.so.0); package the Debian one
  // that brings it (libwayland-client0).
  SharedLibrary(const char* soname, const char* package);

  // Sets *function to the library's function name, or to null when it has none.
  template <class Function>
  void Resolve(Function** function, const char* name) {
    *function = reinterpret_cast<Function*>(Find(name));
  }

  // Empty when the library was opened and every name resolved; otherwise why not, in words
  // for the box that lists why no route serves.
  std::string WhyNot() const;

 private:
  void* Find(const char* name);

  const char* soname_;
  const char* package_;
  void* handle_ = nullptr;
  std::string first_missing_;
};

}  // namespace platform::capture
