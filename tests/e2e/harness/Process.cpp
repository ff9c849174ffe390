/*
 * Starts commands as leaders of their own process groups and later ends each group as a whole. A
 * spawn records its group in a fixed table of atomics, which the signal handler walks to kill
 * whatever is still live, and KillGroup takes the entry out again. Polling notes a leader's exit
 * code without reaping it, so the zombie keeps the group's id reserved until KillGroup has sent
 * its last signal. RunToCompletion shows the full order: spawn, wait, read the code, kill the
 * group.
 */
#include "Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Poll.h"

extern char** environ;

namespace e2e {

namespace {

// Live process groups, kept lock-free so a signal handler can read them.
constexpr int kMaxGroups = 64;
std::atomic<pid_t> live_groups[kMaxGroups];

void Register(pid_t pgid) {
  for (auto& slot : live_groups) {
    // Set afresh for each slot, because a failed exchange overwrites it with the value found
    // there. With all 64 slots taken, the group goes unrecorded and only its Child can end it.
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pgid)) return;
  }
}

void Unregister(pid_t pgid) {
  for (auto& slot : live_groups) {
    pid_t expected = pgid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

// An exit with 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137, and any other state gives -1.
int DecodeExit(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) return 128 + info.si_status;
  return -1;
}

void OnTerminatingSignal(int sig) {
  KillAllChildGroups();
  // With the default action back in place, the raised signal ends this process, so its parent sees
  // a death by signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void KillAllChildGroups() {
  for (auto& slot : live_groups) {
    const pid_t pgid = slot.load();
    // A negative pid addresses the whole group. Free slots hold 0 and must be skipped, since
    // kill(0, ...) would hit our own group.
    if (pgid > 0) kill(-pgid, SIGKILL);
  }
}

void InstallTeardownSignalHandlers() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, OnTerminatingSignal);
}

Child::Child(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("spawn: empty command");
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string log = options.log_path.empty() ? "/dev/null" : options.log_path;
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (options.pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.pass_fd, 3);
  // Nothing else of ours leaks in: not our X connection, not other children's pipes.
  posix_spawn_file_actions_addclosefrom_np(&actions, options.pass_fd >= 0 ? 4 : 3);
  // File actions run in the order added: the log is opened before this change of folder, so a
  // relative log_path is resolved against the test's folder, not cwd.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  // Group 0 means a new group whose id is the child's own pid, which is why pid_ serves as the
  // group id everywhere below.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An exec keeps blocked and ignored signals as they were, so both are reset; otherwise the child
  // might never react to KillGroup's SIGTERM.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  std::vector<char*> argv, envp;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(),
                              options.env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw std::runtime_error("spawn " + options.argv[0] + ": " + std::strerror(rc));
  }
  pid_ = pid;
  Register(pid_);
}

Child::~Child() {
  if (pid_ > 0) KillGroup();
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), exit_code_(other.exit_code_) {
  // The source must give up the pid, or its destructor would kill the group that has just moved.
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) KillGroup();
    pid_ = other.pid_;
    exit_code_ = other.exit_code_;
    other.pid_ = -1;
  }
  return *this;
}

bool Child::Running() {
  if (pid_ <= 0 || exit_code_) return false;
  // WNOWAIT: the ended leader stays a zombie, holding its pid and so its group's id, until
  // KillGroup reaps it; a group kill after the reap could reach another test's new group.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also returns 0 when nothing has ended, leaving si_pid at 0; only a
  // matching pid means an exit.
  if (info.si_pid != pid_) return true;
  exit_code_ = DecodeExit(info);
  return false;
}

std::optional<int> Child::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exit_code_;
  WaitUntil(timeout, [&] { return !Running(); }, std::chrono::milliseconds(5));
  return exit_code_;
}

void Child::KillGroup(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  if (Running()) {
    kill(-pid_, SIGTERM);
    WaitUntil(grace, [&] { return !Running(); }, std::chrono::milliseconds(5));
  }
  // Whatever the leader left behind in its group goes too, while the unreaped leader keeps
  // the group's id ours.
  kill(-pid_, SIGKILL);
  WaitUntil(std::chrono::seconds(5), [&] { return !Running(); }, std::chrono::milliseconds(5));
  // Must come before the reap: once the pid is free for reuse, a signal handler reading a stale
  // slot could kill a stranger's group.
  Unregister(pid_);
  // Reaps only a leader known to have ended, as this waitpid would otherwise block without limit.
  if (exit_code_) waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set,
                                         const std::vector<std::string>& unset) {
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = name_of(entry);
    bool drop = false;
    for (const auto& s : set) drop = drop || name_of(s) == name;
    for (const auto& u : unset) drop = drop || u == name;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

std::optional<int> RunToCompletion(const SpawnOptions& options, std::chrono::milliseconds timeout) {
  Child child(options);
  // Read before KillGroup, which records a code of its own when it kills a command that overran; a
  // timeout thus still returns nothing.
  const auto code = child.WaitExit(timeout);
  child.KillGroup();
  return code;
}

}  // namespace e2e
