// What the portal route's tests run beside the code under test: child processes (a PipeWire
// producer of ours, the portal service and its test backend), a look-up of PipeWire nodes by name,
// bus names, and a poll loop over a source's descriptors with a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace portal_test {

// A child process, ended (SIGTERM, then reaped) when this goes away.
class Child {
 public:
  // Runs argv[0] from PATH with extra_env ("NAME=value") added to this process's environment,
  // its output appended to $XDG_RUNTIME_DIR/<argv[0]'s name>.log.
  explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int pid() const { return pid_; }
  // True while the process runs.
  bool Running();

 private:
  int pid_ = -1;
};

// Our PipeWire producer (orvel_pw_producer): `pattern` ("checkers-8", "blink" or
// "solid-color foreground-color=0xff123456") in `format`, offered as a node named node_name;
// SIGUSR1 makes it 80 x 24 mid-stream.
std::vector<std::string> ProducerCommand(const std::string& node_name, const std::string& format,
                                         const std::string& pattern, int width, int height);

// The id of the PipeWire node called name, once it shows up within timeout.
std::optional<std::uint32_t> FindNode(const std::string& name, std::chrono::milliseconds timeout);

// True once name is owned on the session bus by process pid, within timeout.
bool WaitForBusName(const std::string& name, int pid, std::chrono::milliseconds timeout);

// Calls a method without arguments on the session bus and waits for its reply; "" or the error.
std::string CallMethod(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member);

// The desktop's side of screen sharing: our test backend (orvel_screencast_backend, started
// with backend_args and writing what it was asked to log_path), the permission store the
// portal keeps restore data in, then the real xdg-desktop-portal service, which picks the
// backend for XDG_CURRENT_DESKTOP=orveltest. All run until this goes away; ok() says whether
// all came up on the session bus.
class PortalDesktop {
 public:
  static constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.orveltest";

  PortalDesktop(const std::vector<std::string>& backend_args, const std::string& log_path);
  bool ok() const { return ok_; }
  const std::string& problem() const { return problem_; }

 private:
  std::unique_ptr<Child> backend_;
  std::unique_ptr<Child> store_;
  std::unique_ptr<Child> frontend_;
  bool ok_ = false;
  std::string problem_;
};

// The whole portal service played by our stand-in (orvel_fake_portal, started with args and
// writing what it was asked to log_path), for faults the real service would not pass on.
class FakePortal {
 public:
  FakePortal(const std::vector<std::string>& args, const std::string& log_path);
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<Child> portal_;
  bool ok_ = false;
};

// Polls fds() and runs dispatch() whenever one has input, until done() or the timeout;
// returns done().
bool PollUntil(const std::function<std::vector<int>()>& fds, const std::function<void()>& dispatch,
               const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace portal_test
