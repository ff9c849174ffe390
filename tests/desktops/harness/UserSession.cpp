/*
 * Prepares the folders, bus configurations and base environment of a desktop session, then starts
 * two D-Bus daemons, PipeWire and WirePlumber in it. Programs of the session are started through
 * AsUser, which switches user with setpriv and takes the environment from Env; Run adds waiting
 * and captured output, and the D-Bus helpers build on Run. env_ is the state they share: SetEnv
 * affects programs started later, while running ones keep what they were given.
 */
#include "harness/Files.h"
#include "harness/UserSession.h"

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/Poll.h"

namespace e2e {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// "HOME=/x" gives "HOME"; an entry without '=' is returned whole.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// A bus of the session's own: anyone of the session (one user) may own and call anything.
std::string BusConfig(const char* type, const std::string& socket, bool activation) {
  // Only a bus with activation gets the service directories, from which it starts programs on
  // demand. dbus-daemon refuses to let a name be owned unless a rule allows it, hence the open
  // policy.
  std::ostringstream c;
  c << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    << "<busconfig>\n  <type>" << type << "</type>\n"
    << "  <listen>unix:path=" << socket << "</listen>\n  <auth>EXTERNAL</auth>\n"
    << (activation ? "  <standard_session_servicedirs/>\n" : "")
    << "  <policy context=\"default\">\n"
       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
       "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
    << "</busconfig>\n";
  return c.str();
}

}  // namespace

UserSession::UserSession(const std::string& work_dir) : dir_(work_dir) {
  const passwd* user = getpwnam(kUser);
  if (!user) {
    throw std::runtime_error(std::string("no user ") + kUser +
                             " for the desktop session (tests/wayland/session_user.sh makes it)");
  }
  // Copied at once, since getpwnam returns static storage that a later lookup may overwrite.
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  // The session user has to pass through this folder to reach everything below it.
  chmod(dir_.c_str(), 0755);
  runtime_dir_ = dir_ + "/run";
  home_ = dir_ + "/home";
  log_dir_ = dir_ + "/log";
  for (const std::string& d : {runtime_dir_, home_, log_dir_}) {
    // A folder that already exists is accepted, so a work_dir can be used again; its owner is set
    // either way.
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + d);
    if (chown(d.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + d);
  }
  chmod(log_dir_.c_str(), 0755);  // the test reads the logs back

  const std::string system_socket = runtime_dir_ + "/system_bus";
  const std::string session_socket = runtime_dir_ + "/bus";
  const std::string system_conf = dir_ + "/system-bus.conf", session_conf = dir_ + "/session-bus.conf";
  WriteFile(system_conf, BusConfig("system", system_socket, false));
  WriteFile(session_conf, BusConfig("session", session_socket, true));
  // The daemons read their configuration as the session user, not as the user who wrote it.
  chmod(system_conf.c_str(), 0644);
  chmod(session_conf.c_str(), 0644);
  // Must be filled before the first start below, as AsUser copies it for each program.
  env_ = {"XDG_RUNTIME_DIR=" + runtime_dir_,
          "HOME=" + home_,
          "XDG_CONFIG_HOME=" + home_ + "/.config",
          "XDG_DATA_HOME=" + home_ + "/.local/share",
          "XDG_STATE_HOME=" + home_ + "/.local/state",
          "XDG_CACHE_HOME=" + home_ + "/.cache",
          "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + system_socket,
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + session_socket,
          // the system's programs: the test's own PATH may lead into root's home
          "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};

  // Waits up to 10 seconds for the socket at `ready` or for the child's exit; the second Running()
  // tells the two apart. Shutdown comes before the throw because the destructor does not run for a
  // constructor that throws.
  const auto start = [&](Child* child, const std::vector<std::string>& argv, const std::string& name,
                         const std::string& ready) {
    *child = Child(AsUser(argv, log_dir_ + "/" + name + ".log"));
    if (!WaitUntil(milliseconds(10000), [&] { return !child->Running() || Exists(ready); }) ||
        !child->Running()) {
      Shutdown();
      throw std::runtime_error(name + " did not come up (see " + log_dir_ + "/" + name + ".log)");
    }
  };
  start(&system_bus_, {"dbus-daemon", "--config-file=" + system_conf, "--nofork"}, "system-bus",
        system_socket);
  start(&session_bus_, {"dbus-daemon", "--config-file=" + session_conf, "--nofork"}, "session-bus",
        session_socket);
  start(&pipewire_, {"pipewire"}, "pipewire", runtime_dir_ + "/pipewire-0");
  // Not waited for. PipeWire's socket exists by now, so there is something for it to connect to.
  wireplumber_ = Child(AsUser({"wireplumber"}, log_dir_ + "/wireplumber.log"));
}

UserSession::~UserSession() { Shutdown(); }

// Children end in the reverse of their starting order. A failed start in the constructor also
// comes here, so some of them may never have been started.
void UserSession::Shutdown() {
  // The session bus's group holds what it started on demand (the portals).
  for (Child* c : {&wireplumber_, &pipewire_, &session_bus_, &system_bus_}) c->KillGroup();
  // The document portal's FUSE mount outlives it, and root cannot enter it to remove the folder.
  if (!runtime_dir_.empty()) umount2((runtime_dir_ + "/doc").c_str(), MNT_DETACH);
}

void UserSession::SetEnv(const std::string& entry) {
  // Dropping the old entry first keeps one entry for each name, the latest.
  std::erase_if(env_, [&](const std::string& e) { return NameOf(e) == NameOf(entry); });
  env_.push_back(entry);
}

// Builds a set list and an unset list. With DISPLAY=:1 in env_, an extra of "DISPLAY=:2" replaces
// it, while "DISPLAY=" removes it and adds the name to the unset list. Entries of extra must not
// be empty, as back() needs a character.
std::vector<std::string> UserSession::Env(const std::vector<std::string>& extra) const {
  std::vector<std::string> set = env_;
  std::vector<std::string> unset;
  for (const auto& e : extra) {
    std::erase_if(set, [&](const std::string& s) { return NameOf(s) == NameOf(e); });
    if (e.back() == '=') {
      unset.push_back(NameOf(e));
    } else {
      set.push_back(e);
    }
  }
  // Names that the test's own desktop may have exported: each is unset unless the session has its
  // own value. DISPLAY is therefore unset until SetEnv gives one, and kept from then on.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "PIPEWIRE_REMOTE",
                           "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_DIRS",
                           "XDG_CONFIG_DIRS"}) {
    bool given = false;
    for (const auto& s : set) given = given || NameOf(s) == name;
    if (!given) unset.push_back(name);
  }
  return EnvironmentWith(set, unset);
}

SpawnOptions UserSession::AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                                 const std::vector<std::string>& extra) const {
  // --clear-groups drops the supplementary groups, which a change of uid and gid alone would keep.
  // "--" ends setpriv's own options, so those in argv reach the program.
  std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return SpawnOptions{.argv = full, .env = Env(extra), .cwd = dir_, .log_path = log_path};
}

// Output goes to a file that is read back and removed. The pid and the serial keep its name unique
// between test processes and between calls; code must not be null.
std::string UserSession::Run(const std::vector<std::string>& argv, std::optional<int>* code,
                             std::chrono::milliseconds timeout) const {
  static int serial = 0;
  const std::string out = log_dir_ + "/run." + std::to_string(getpid()) + "." +
                          std::to_string(++serial) + ".txt";
  *code = RunToCompletion(AsUser(argv, out), timeout);
  std::string text = ReadFile(out);
  unlink(out.c_str());
  return text;
}

bool UserSession::UpdateActivationEnvironment(const std::vector<std::string>& names) const {
  // The tool is given names only and takes the values from its own environment, which Run fills
  // from env_. SetEnv therefore has to come first.
  std::vector<std::string> argv = {"dbus-update-activation-environment"};
  argv.insert(argv.end(), names.begin(), names.end());
  std::optional<int> code;
  Run(argv, &code);
  return code == 0;
}

std::optional<std::string> UserSession::Call(const std::string& destination, const std::string& path,
                                             const std::string& method,
                                             const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", destination,
                                   "--object-path", path, "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  std::optional<int> code;
  std::string reply = Run(argv, &code);
  // gdbus exits with a nonzero code when the call fails, and its text is then an error message,
  // not a reply. A run killed at the deadline has no code and ends here too.
  if (code != 0) return std::nullopt;
  return reply;
}

}  // namespace e2e
