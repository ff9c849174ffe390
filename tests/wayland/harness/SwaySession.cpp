/*
 * Starts sway through setpriv as the session user, waits until its IPC answers, and then learns
 * about windows and pixels by running small command-line tools. AsUser adds the user switch and
 * ClientEnv's environment to a command; Msg, WindowRect and Screenshot run theirs through Capture,
 * which waits for the exit and collects the output. The constructor fills in the ids, folders and
 * socket names the rest relies on. The X display is learnt later, so x_display() has to be called
 * before ClientEnv can add it by itself.
 */
#include "harness/Files.h"
#include "harness/SwaySession.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/Poll.h"

namespace e2e {

namespace {

// The first entry of dir whose name starts with prefix and is not a lock file.
std::string FindEntry(const std::string& dir, const std::string& prefix) {
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // libwayland keeps "wayland-1.lock" beside the socket "wayland-1"; only the socket's name is
      // of use.
      if (name.rfind(prefix, 0) == 0 && name.find(".lock") == std::string::npos) found = name;
    }
    closedir(d);
  }
  // Empty when the folder cannot be opened as well as when nothing matches; the constructor's poll
  // takes both as not there yet.
  return found;
}

}  // namespace

SwaySession::SwaySession(const std::string& work_dir, const SwayOptions& options)
    : options_(options), dir_(work_dir) {
  const passwd* user = getpwnam(kUser);
  if (!user) {
    throw std::runtime_error(std::string("no user ") + kUser +
                             " for the sway session (tests/wayland/session_user.sh makes it)");
  }
  // getpwnam's record is static storage that a later lookup may overwrite, so the ids are copied
  // out.
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  // sway reads and writes as the session user; the runtime folder is private to it.
  chmod(dir_.c_str(), 0755);
  runtime_dir_ = dir_ + "/run";
  const std::string home = dir_ + "/home";
  for (const std::string& d : {runtime_dir_, home}) {
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + d);
    if (chown(d.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + d);
    // The umask can narrow mkdir's mode and an existing folder keeps its old one, so the mode is
    // set outright.
    chmod(d.c_str(), 0700);
  }
  std::ostringstream config;
  config << "output HEADLESS-1 resolution " << options.width << "x" << options.height
         << " position 0 0 scale " << options.scale << " bg #305070 solid_color\n"
         << "default_border none\n"
         << "default_floating_border none\n"
         << "focus_follows_mouse no\n"
         // Windows tile by default: the painter floats at the origin, the program floats
         // where it places itself.
         << "for_window [app_id=\"orvel-paint\"] floating enable, move position 0 0\n"
         << "for_window [title=\"OrvelForm\"] floating enable\n"
         << options.extra_config;
  const std::string config_path = dir_ + "/sway.config";
  WriteFile(config_path, config.str());
  chmod(config_path.c_str(), 0644);

  // The names ending in "=" are left out of sway's environment. Without them ClientEnv would pass
  // WAYLAND_DISPLAY and SWAYSOCK with empty values, as both members are filled in only by the poll
  // below.
  sway_ = Child(AsUser({"sway", "-c", config_path}, dir_ + "/sway.log",
                       {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                        "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY=", "DISPLAY=",
                        "SWAYSOCK="}));
  // A sway that has died also ends the wait with true, so a failed start is reported at once and
  // not after 15 seconds; Running() is therefore asked again afterwards. Socket files alone do not
  // count as up: get_outputs must be answered, and swaysock_ is set first because Msg uses it.
  const bool up = WaitUntil(milliseconds(15000), [&] {
    if (!sway_.Running()) return true;
    wayland_display_ = FindEntry(runtime_dir_, "wayland-");
    const std::string ipc = FindEntry(runtime_dir_, "sway-ipc.");
    if (wayland_display_.empty() || ipc.empty()) return false;
    swaysock_ = runtime_dir_ + "/" + ipc;
    return Msg({"-t", "get_outputs"}).has_value();
  }, milliseconds(20));
  // The destructor does not run for a constructor that throws, so the process group is ended here.
  if (!up || !sway_.Running()) {
    Shutdown();
    throw std::runtime_error("sway did not come up (see " + dir_ + "/sway.log)");
  }
}

SwaySession::~SwaySession() { Shutdown(); }

// The ids, folders and names stay, so AsUser can still start another compositor in this runtime
// folder.
void SwaySession::Shutdown() { sway_.KillGroup(); }

std::vector<std::string> SwaySession::ClientEnv(const std::vector<std::string>& extra) const {
  std::vector<std::string> set = {"XDG_RUNTIME_DIR=" + runtime_dir_,
                                  "WAYLAND_DISPLAY=" + wayland_display_, "SWAYSOCK=" + swaysock_,
                                  "HOME=" + dir_ + "/home", "XDG_SESSION_TYPE=wayland",
                                  // the system's programs: the test's own PATH may lead
                                  // into root's home, which the session user cannot enter
                                  "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  if (!x_display_.empty()) set.push_back("DISPLAY=" + x_display_);
  std::vector<std::string> unset;
  for (const auto& e : extra) {
    const auto eq = e.find('=');
    if (eq + 1 == e.size()) {
      unset.push_back(e.substr(0, eq));
      // e still has its "=", and the match is at the start: "DISPLAY=" does not remove
      // "WAYLAND_DISPLAY=...".
      std::erase_if(set, [&](const std::string& s) { return s.rfind(e, 0) == 0; });
    } else {
      // The old entry goes first, so "WAYLAND_DISPLAY=wayland-weston" replaces the session's value
      // and the name is not listed twice.
      std::erase_if(set, [&](const std::string& s) { return s.substr(0, s.find('=')) == e.substr(0, eq); });
      set.push_back(e);
    }
  }
  // Nothing of the test's own X desktop or session bus leaks in.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    bool given = false;
    for (const auto& s : set) given = given || s.rfind(std::string(name) + "=", 0) == 0;
    if (!given) unset.push_back(name);
  }
  return EnvironmentWith(set, unset);
}

SpawnOptions SwaySession::AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                                 const std::vector<std::string>& extra) const {
  // setpriv execs the command in its own process, so a signal sent to that pid reaches the command
  // itself. "--" keeps the command's flags from being read as setpriv's.
  std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return SpawnOptions{.argv = full, .env = ClientEnv(extra), .cwd = dir_, .log_path = log_path};
}

std::string SwaySession::Capture(const std::vector<std::string>& argv,
                                 std::optional<int>* code) const {
  // With the pid, the serial keeps apart the files of successive calls, of several sessions and of
  // parallel test processes.
  static int serial = 0;
  const std::string out = dir_ + "/capture." + std::to_string(getpid()) + "." +
                          std::to_string(++serial) + ".txt";
  SpawnOptions spawn = AsUser(argv, out);
  *code = RunToCompletion(spawn, milliseconds(10000));
  std::string text = ReadFile(out);
  unlink(out.c_str());
  return text;
}

std::optional<std::string> SwaySession::Msg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"swaymsg", "-s", swaysock_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::optional<int> code;
  std::string text = Capture(argv, &code);
  // An empty optional also compares unequal to 0, so a run without an exit code counts as failed.
  if (code != 0) return std::nullopt;
  return text;
}

const std::string& SwaySession::x_display() {
  if (!x_display_.empty()) return x_display_;
  // The environment sway gives what it runs names XWayland's display.
  const std::string file = runtime_dir_ + "/session.env";
  // exec does not wait for the command. The rename makes the file appear whole, so the poll cannot
  // read half an environment.
  Msg({"exec", "env > " + file + ".part && mv " + file + ".part " + file});
  std::string env;
  // The result is not needed: a timeout leaves env empty, and the check for an empty x_display_
  // throws.
  WaitUntil(milliseconds(10000), [&] {
    env = ReadFile(file);
    return !env.empty();
  });
  std::istringstream lines(env);
  for (std::string line; std::getline(lines, line);) {
    // Matching at the start passes over WAYLAND_DISPLAY; "DISPLAY=:1" gives ":1".
    if (line.rfind("DISPLAY=", 0) == 0) x_display_ = line.substr(8);
  }
  if (x_display_.empty()) throw std::runtime_error("sway gives its programs no DISPLAY: no XWayland");
  return x_display_;
}

std::optional<Rect> SwaySession::WindowRect(const std::string& title) const {
  const auto tree = Msg({"-t", "get_tree", "-r"});
  if (!tree) return std::nullopt;
  const std::string tree_path = dir_ + "/tree." + std::to_string(getpid()) + ".json";
  WriteFile(tree_path, *tree);
  chmod(tree_path.c_str(), 0644);
  // The node with that name, its rect: the layout box of the window's content.
  static const char* kFind =
      "import json,sys\n"
      "def walk(n):\n"
      "  if n.get('name')==sys.argv[2] and n.get('pid'):\n"
      "    r=n['rect']; print(r['x'],r['y'],r['width'],r['height']); sys.exit(0)\n"
      "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): walk(c)\n"
      "walk(json.load(open(sys.argv[1])))\n";
  std::optional<int> code;
  // After -c, argv[1] is the tree file and argv[2] the title, so quotes in a title cannot break
  // the script.
  const std::string out = Capture({"python3", "-c", kFind, tree_path, title}, &code);
  unlink(tree_path.c_str());
  Rect r;
  std::istringstream in(out);
  // With no such window the script still exits with 0 but prints nothing; the failed read then
  // gives nullopt.
  if (code != 0 || !(in >> r.x >> r.y >> r.width >> r.height)) return std::nullopt;
  return r;
}

Image SwaySession::Screenshot() const {
  static int serial = 0;
  // grim creates this file itself as the session user, so it goes into the folder that user owns.
  const std::string path = runtime_dir_ + "/shot." + std::to_string(getpid()) + "." +
                           std::to_string(++serial) + ".ppm";
  std::optional<int> code;
  Capture({"grim", "-t", "ppm", path}, &code);
  Image image = code == 0 ? ReadPpm(path) : Image{};
  unlink(path.c_str());
  return image;
}

Image ReadPpm(const std::string& path) {
  const std::string data = ReadFile(path);
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // A number that cannot be read becomes 0 or stays 0, so a broken header is refused here too.
  if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255) return {};
  in.get();  // the one whitespace before the pixels
  const size_t start = static_cast<size_t>(in.tellg());
  // For 1280 x 720 the header "P6\n1280 720\n255\n" takes 16 bytes, so at least 2764816 are
  // needed. The cast makes the product a size_t, not an int.
  if (data.size() < start + static_cast<size_t>(width) * height * 3) return {};
  Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + start);
  for (auto& px : image.rgb) {
    // Bytes 30 50 70 (hex) become 0x305070, the background set in the config.
    px = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    p += 3;
  }
  return image;
}

}  // namespace e2e
