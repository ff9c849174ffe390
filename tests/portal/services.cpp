/*
 * Starts the helper processes of the portal tests and waits until they can be used. PortalDesktop
 * and FakePortal own their processes through Child, and count one as up only when WaitForBusName
 * finds the expected name held by the pid just started. FindNode and PollUntil wait in a similar
 * way, against a deadline on the steady clock. Failures come back as values: false, an empty
 * optional or a text.
 */
#include "services.h"

#include <pipewire/pipewire.h>
#include <systemd/sd-bus.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace portal_test {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_text(extra_env);
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);  // earlier entries win in getenv
  // These pointers aim into argv and env_text, so neither may change until posix_spawnp has
  // returned.
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name is kept whole;
  // "/usr/libexec/xdg-permission-store" becomes "xdg-permission-store".
  const std::string base = argv[0].substr(argv[0].rfind('/') + 1);
  const std::string log = std::string(runtime ? runtime : "/tmp") + "/" + base + ".log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdout is opened first because the next action copies it to stderr; swapped, stderr would
  // follow this process's stdout instead of the log.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // On failure pid_ stays -1, which Running() and the destructor read as no child.
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // kill(-1) would signal every process this user may signal, so a child that never started or is
  // already reaped stops here.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool Child::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // 0 means still running. Otherwise an exited child has just been reaped, and pid_ is cleared so
  // that the destructor can't signal a pid the system has since reused.
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

std::vector<std::string> ProducerCommand(const std::string& node_name, const std::string& format,
                                         const std::string& pattern, int width, int height) {
  return {ORVEL_PW_PRODUCER, "--name", node_name, "--format", format, "--pattern", pattern, "--size",
          std::to_string(width) + "x" + std::to_string(height), "--resize", "80x24"};
}

namespace {

struct NodeSearch {
  std::string name;
  std::optional<std::uint32_t> id;
};

// Runs inside pw_loop_iterate for the globals the registry announces. If several nodes share the
// name, the last one announced before the loop stops wins.
void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  auto* search = static_cast<NodeSearch*>(data);
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
  const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
  if (name && search->name == name) search->id = id;
}

}  // namespace

std::optional<std::uint32_t> FindNode(const std::string& name, std::chrono::milliseconds timeout) {
  pw_init(nullptr, nullptr);
  NodeSearch search{name, std::nullopt};
  pw_loop* loop = pw_loop_new(nullptr);
  pw_loop_enter(loop);
  pw_context* context = pw_context_new(loop, nullptr, 0);
  pw_core* core = pw_context_connect(context, nullptr, 0);
  // When the connection fails, the search returns empty at once instead of waiting out the
  // timeout.
  if (core) {
    pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = OnGlobal;
    spa_hook listener{};
    // The registry announces the objects that already exist and then new ones, so the node may
    // appear before or after this call.
    pw_registry_add_listener(registry, &listener, &events, &search);
    const auto deadline = Clock::now() + timeout;
    while (!search.id && Clock::now() < deadline) pw_loop_iterate(loop, 50);
    // The hook and its events live on this stack frame and are unlinked before the registry goes;
    // the context and loop follow, since the connection depends on them.
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
    pw_core_disconnect(core);
  }
  pw_context_destroy(context);
  pw_loop_leave(loop);
  pw_loop_destroy(loop);
  return search.id;
}

// Asks the bus driver for the name's owner about every 20 ms; the call fails while nobody owns it,
// which counts as not yet. A pid of -1 from a failed spawn matches no owner, so it uses up the
// whole timeout.
bool WaitForBusName(const std::string& name, int pid, std::chrono::milliseconds timeout) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  bool owned = false;
  const auto deadline = Clock::now() + timeout;
  while (!owned && Clock::now() < deadline) {
    sd_bus_message* reply = nullptr;
    std::uint32_t owner_pid = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", nullptr, &reply, "s", name.c_str()) >= 0 &&
        sd_bus_message_read(reply, "u", &owner_pid) >= 0)
      owned = static_cast<int>(owner_pid) == pid;
    sd_bus_message_unref(reply);
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  sd_bus_flush_close_unref(bus);
  return owned;
}

std::string CallMethod(const std::string& destination, const std::string& path, const std::string& interface,
                       const std::string& member) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return "no session bus";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, destination.c_str(), path.c_str(), interface.c_str(), member.c_str(),
                                   &error, &reply, "");
  // Copies the message before sd_bus_error_free releases it.
  std::string result = r < 0 ? (error.message ? error.message : std::strerror(-r)) : "";
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return result;
}

// Starts the processes one by one, each with up to 10 s to take its name. A failure returns early
// with problem_ set, ok_ false and the later children never started. Members are destroyed in
// reverse order, so the frontend stops before the services it uses.
PortalDesktop::PortalDesktop(const std::vector<std::string>& backend_args, const std::string& log_path) {
  using namespace std::chrono_literals;
  // The frontend picks its backends by the .portal files in this folder (1.16) or by
  // <desktop>-portals.conf (later versions), for XDG_CURRENT_DESKTOP.
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string portal_dir = runtime + "/portals";
  mkdir(portal_dir.c_str(), 0700);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // frontend starts and reads it.
  std::ofstream(portal_dir + "/orveltest.portal")
      << "[portal]\nDBusName=" << kBackendName
      << "\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=orveltest\n";
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  mkdir(config.c_str(), 0700);
  mkdir((config + "/xdg-desktop-portal").c_str(), 0700);
  std::ofstream(config + "/xdg-desktop-portal/orveltest-portals.conf") << "[preferred]\ndefault=orveltest\n";

  std::vector<std::string> argv = {ORVEL_SCREENCAST_BACKEND, "--name", kBackendName, "--log", log_path};
  argv.insert(argv.end(), backend_args.begin(), backend_args.end());
  backend_ = std::make_unique<Child>(argv);
  if (!WaitForBusName(kBackendName, backend_->pid(), 10s)) {
    problem_ = "the test backend did not start";
    return;
  }
  // Where the portal service keeps what a restore token stands for ($XDG_DATA_HOME).
  store_ = std::make_unique<Child>(std::vector<std::string>{"/usr/libexec/xdg-permission-store", "--replace"});
  // With --replace a store already running may hold the name for a moment; the pid check waits
  // until ours has taken it.
  if (!WaitForBusName("org.freedesktop.impl.portal.PermissionStore", store_->pid(), 10s)) {
    problem_ = "xdg-permission-store did not start";
    return;
  }
  frontend_ = std::make_unique<Child>(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal"},
                                      std::vector<std::string>{"XDG_CURRENT_DESKTOP=orveltest",
                                                               "XDG_DESKTOP_PORTAL_DIR=" + portal_dir});
  if (!WaitForBusName("org.freedesktop.portal.Desktop", frontend_->pid(), 10s)) {
    problem_ = "xdg-desktop-portal did not start";
    return;
  }
  ok_ = true;
}

FakePortal::FakePortal(const std::vector<std::string>& args, const std::string& log_path) {
  std::vector<std::string> argv = {ORVEL_FAKE_PORTAL, "--log", log_path};
  argv.insert(argv.end(), args.begin(), args.end());
  portal_ = std::make_unique<Child>(argv);
  // This is the name the real frontend takes too, so on one session bus only one of the two can be
  // up.
  ok_ = WaitForBusName("org.freedesktop.portal.Desktop", portal_->pid(), std::chrono::seconds(10));
}

// done() is tested before the deadline, so a last dispatch that finishes the work still counts,
// and a zero timeout still tests it once. fds() is asked again on each pass, since dispatch() may
// change the set.
bool PollUntil(const std::function<std::vector<int>()>& fds, const std::function<void()>& dispatch,
               const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond left truncates to 0 and ends the wait. It also keeps a negative
    // timeout from poll, which would block without limit.
    if (left.count() <= 0) return false;
    std::vector<pollfd> set;
    for (int fd : fds()) set.push_back(pollfd{fd, POLLIN, 0});
    // Dispatch only on input, as the program's loop does: the descriptors must be enough.
    if (poll(set.data(), set.size(), static_cast<int>(left.count())) > 0) dispatch();
  }
  return true;
}

}  // namespace portal_test
