// Child processes of the tests: each leads its own process group, so teardown can end all it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct SpawnOptions {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // the child's whole environment, "NAME=value"
  std::string cwd;               // empty: the test's own
  std::string log_path;          // stdout and stderr go here; empty: /dev/null
  int pass_fd = -1;              // handed to the child as fd 3 (Xvfb's -displayfd)
};

class Child {
 public:
  Child() = default;
  explicit Child(const SpawnOptions& options);  // throws std::runtime_error
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // False once the child has ended (it is reaped by KillGroup or the destructor).
  bool Running();
  // The exit code (128 + signal when killed), or nothing if it is still running at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // SIGTERM to the group, SIGKILL to whatever is left of it after grace.
  void KillGroup(std::chrono::milliseconds grace = std::chrono::milliseconds(1500));

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
};

// Environment of this process with the given entries set (replacing existing ones) or removed.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset = {});

// Runs a command to completion; its exit code, or nothing if it had to be killed at the deadline.
std::optional<int> RunToCompletion(const SpawnOptions& options, std::chrono::milliseconds timeout);

// On SIGTERM/SIGINT/SIGHUP (a CTest timeout, Ctrl-C) the live process groups are killed first.
void InstallTeardownSignalHandlers();
// Kills every live group; callable from signal and X IO error handlers.
void KillAllChildGroups();

}  // namespace e2e
