// What a desktop session of the tests has before its compositor starts: the unprivileged
// session user (tests/wayland/session_user.sh makes it), a private runtime folder and home, a
// system bus and a session bus of its own (nothing of the machine's is touched; the session bus
// starts the desktop's services on demand, as a login's does), PipeWire with WirePlumber; and
// running programs as that user with the session's environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "harness/Process.h"

namespace e2e {

class UserSession {
 public:
  static constexpr const char* kUser = "orvelsway";

  // Makes work_dir/run (0700), work_dir/home and work_dir/log, starts both buses, PipeWire and
  // WirePlumber; throws when one does not come up. Logs go to work_dir/log.
  explicit UserSession(const std::string& work_dir);
  ~UserSession();
  UserSession(const UserSession&) = delete;
  UserSession& operator=(const UserSession&) = delete;
  // Ends everything the session started (the buses last); safe to call twice.
  void Shutdown();

  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& dir() const { return dir_; }
  const std::string& runtime_dir() const { return runtime_dir_; }
  const std::string& home() const { return home_; }
  const std::string& log_dir() const { return log_dir_; }

  // Sets ("NAME=value") an entry of the environment every program of the session gets.
  void SetEnv(const std::string& entry);
  // That environment: the XDG folders, HOME, both buses, the system's PATH, what SetEnv set,
  // then `extra` ("NAME=value", or "NAME=" to leave NAME out). Nothing of the test's own X
  // display or buses leaks in.
  std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const;
  // argv run as the session user with Env(extra), in dir().
  SpawnOptions AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                      const std::vector<std::string>& extra = {}) const;
  // argv as the session user to completion: its output (stdout and stderr), and its exit code
  // in *code (nothing when it had to be killed at the deadline).
  std::string Run(const std::vector<std::string>& argv, std::optional<int>* code,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;
  // Hands these entries of the session's environment to the session bus, for the services it
  // starts on demand from now on (dbus-update-activation-environment).
  bool UpdateActivationEnvironment(const std::vector<std::string>& names) const;
  // A method call on the session bus through gdbus: its printed reply, or nothing on an error.
  std::optional<std::string> Call(const std::string& destination, const std::string& path,
                                  const std::string& method,
                                  const std::vector<std::string>& args = {}) const;

 private:
  std::string dir_, runtime_dir_, home_, log_dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::string> env_;
  Child system_bus_, session_bus_, pipewire_, wireplumber_;
};

}  // namespace e2e
