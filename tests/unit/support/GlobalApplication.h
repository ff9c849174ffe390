// A test's own TApplication as the global Application until the end of the scope, also when a
// failed assertion leaves the test early.
#pragma once

#include "platform/forms.h"

namespace orvel_test {

class GlobalApplication {
 public:
  explicit GlobalApplication(platform::TApplication& application) {
    platform::Application = &application;
  }
  ~GlobalApplication() { platform::Application = nullptr; }
  GlobalApplication(const GlobalApplication&) = delete;
  GlobalApplication& operator=(const GlobalApplication&) = delete;
};

}  // namespace orvel_test
