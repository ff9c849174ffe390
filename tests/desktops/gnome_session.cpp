/*
 * Builds a throwaway GNOME desktop out of child processes and talks to it through command-line
 * tools run as the session user. The constructor brings the parts up in dependency order: folders,
 * buses, settings, PipeWire, shell, then the layout. Later requests to the desktop go through
 * Capture, which runs one command and returns its output; questions to the shell add EvalString
 * and DecodeEval on top. The X display is learned from the running shell and changes the
 * environment of programs started afterwards. Shutdown takes everything down again, including
 * services the buses started themselves.
 */
#include "gnome_session.h"

#include <png.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/Files.h"
#include "harness/Poll.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

// gdbus takes one level of backslashes off its arguments: expressions are written without any.
// Eval's answer, as gdbus prints it: (true, '"<percent-encoded>"'); the expression was wrapped
// so that the payload has no quote or backslash of its own.
std::optional<std::string> DecodeEval(const std::string& out) {
  // The opening mark is 9 characters long, so the payload starts at open + 9.
  const auto open = out.find("(true, '\"");
  const auto close = out.rfind("\"')");
  // An empty payload, (true, '""'), has open 0 and close 9 and passes as an empty string. A close
  // before open + 9 means the two marks share a quote, and the length below would wrap around. An
  // answer that begins with (false has no opening mark and gives nothing.
  if (open == std::string::npos || close == std::string::npos || close < open + 9) return std::nullopt;
  const std::string encoded = out.substr(open + 9, close - open - 9);
  std::string text;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // An escape needs two more characters; a '%' too near the end is copied as it is.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      // One escape gives one byte, so a character outside ASCII comes back as its UTF-8 bytes:
      // %C3%A9 becomes the two bytes of one letter.
      text += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += encoded[i];
    }
  }
  return text;
}

// An empty string gives no parts, and a separator at the very end adds no empty part: "a,b," gives
// two. Empty parts in the middle are kept. Windows() depends on this for windows without a title.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

}  // namespace

GnomeSession::GnomeSession(const std::string& work_dir, const std::string& background) : dir_(work_dir) {
  const passwd* user = getpwnam(kUser);
  if (!user) throw std::runtime_error(std::string("no user ") + kUser + " (tests/wayland/session_user.sh makes it)");
  uid_ = user->pw_uid;
  gid_ = user->pw_gid;
  chmod(dir_.c_str(), 0755);
  input_tool_ = CopyForSessionUser(ORVEL_GNOME_INPUT_TOOL, dir_ + "/tools");
  runtime_dir_ = dir_ + "/run";
  home_ = dir_ + "/home";
  const std::string extensions = home_ + "/.local/share/gnome-shell/extensions/orvel-test@orvel";
  fs::create_directories(runtime_dir_);
  fs::create_directories(extensions);
  fs::copy(ORVEL_GNOME_EXTENSION_DIR, extensions, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Runs after the folders, the tool and the extension are in place, so that all of them change
  // owner. lchown changes a symbolic link itself, not what it points to. The iterator does not
  // yield dir_ itself, which is why it gets its own chown below.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (lchown(entry.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + entry.path().string());
  }
  if (chown(dir_.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + dir_);
  // The XDG rules want the runtime folder open to its owner alone.
  chmod(runtime_dir_.c_str(), 0700);
  session_bus_ = "unix:path=" + runtime_dir_ + "/bus";
  system_bus_ = "unix:path=" + runtime_dir_ + "/system_bus";

  // The shell's system bus: logind is asked there whenever /run/systemd/seats exists; anything
  // may own names on it, nothing is started on demand.
  const std::string system_conf = dir_ + "/system-bus.conf";
  // Written after the ownership loop, so the file stays with the user running the test; the mode
  // set below lets the session user's daemon read it.
  WriteFile(system_conf,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>" + system_bus_ + "</listen><auth>EXTERNAL</auth>\n"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  chmod(system_conf.c_str(), 0644);
  system_bus_daemon_ = Child(AsUser({"dbus-daemon", "--nofork", "--config-file=" + system_conf},
                                    dir_ + "/system-bus.log"));
  // The session bus starts the portals, dconf and the permission store on demand.
  session_bus_daemon_ = Child(AsUser({"dbus-daemon", "--nofork", "--session", "--address=" + session_bus_},
                                     dir_ + "/session-bus.log"));
  // A daemon's socket file in the runtime folder is the sign that it listens. The gsettings calls
  // that follow need the session bus.
  const bool buses = WaitUntil(milliseconds(10000), [&] {
    return fs::exists(runtime_dir_ + "/bus") && fs::exists(runtime_dir_ + "/system_bus");
  });
  if (!buses) throw std::runtime_error("the session's buses did not come up (see " + dir_ + ")");

  // A still, known screen: the background shown as it is, no animations, no banners.
  const bool settings =
      Gsettings({"set", "org.gnome.desktop.background", "picture-uri", "file://" + background}) &&
      Gsettings({"set", "org.gnome.desktop.background", "picture-options", "centered"}) &&
      Gsettings({"set", "org.gnome.desktop.interface", "enable-animations", "false"}) &&
      Gsettings({"set", "org.gnome.desktop.interface", "enable-hot-corners", "false"}) &&
      Gsettings({"set", "org.gnome.desktop.notifications", "show-banners", "false"}) &&
      Gsettings({"set", "org.gnome.shell", "enabled-extensions", "['orvel-test@orvel']"}) &&
      Gsettings({"set", "org.gnome.shell", "welcome-dialog-last-shown-version", "'999'"});
  // The settings are made before the shell starts, so it finds the test extension enabled from the
  // beginning; without that extension Eval stays shut. The chain stops at the first call that
  // fails.
  if (!settings) throw std::runtime_error("gsettings failed (see " + dir_ + ")");

  pipewire_ = Child(AsUser({"pipewire"}, dir_ + "/pipewire.log"));
  // The result is not checked: after 5 s at most, start-up goes on.
  WaitUntil(milliseconds(5000), [&] { return fs::exists(runtime_dir_ + "/pipewire-0"); });
  wireplumber_ = Child(AsUser({"wireplumber"}, dir_ + "/wireplumber.log"));
  // Virtual monitors are made only at the start: the second waits, turned off, for the
  // scenarios that lay out two.
  shell_ = Child(AsUser({"gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                         std::to_string(kWidth) + "x" + std::to_string(kHeight), "--virtual-monitor",
                         std::to_string(kSecondWidth) + "x" + std::to_string(kSecondHeight)},
                        dir_ + "/gnome-shell.log"));
  // Up once the extension has opened Eval, start-up is complete (which opens the overview)
  // and XWayland runs.
  std::string env;
  // A shell that has died also ends the wait, rather than using up the 30 s, so true here does not
  // yet mean that the shell is up.
  const bool up = WaitUntil(milliseconds(30000), [&] {
    if (!shell_.Running()) return true;
    const auto answer = EvalString(
        "Main.layoutManager._startingUp ? '' : "
        "[GLib.getenv('DISPLAY'), GLib.getenv('XAUTHORITY')].join(' ')");
    // No answer means Eval is not open yet; an empty one means the shell is still starting.
    if (!answer || answer->empty()) return false;
    env = *answer;
    return true;
  }, milliseconds(100));
  const auto parts = Split(env, ' ');
  // Running() is asked again because a dead shell ends the wait too. A good answer such as ":0
  // /path/auth" splits into exactly two parts; an empty env gives none. The layout and the
  // overview are tried only after these checks pass.
  if (!up || !shell_.Running() || parts.size() != 2 || parts[0] == "null" ||
      !ApplyLayout(OneMonitor()) || !CloseOverview()) {
    // The destructor does not run for an object whose constructor throws, so the processes are
    // ended here.
    Shutdown();
    throw std::runtime_error("gnome-shell did not come up (see " + dir_ + "/gnome-shell.log)");
  }
  // From here on ClientEnv also hands out the display variables; programs started earlier ran
  // without them.
  x_display_ = parts[0];
  xauthority_ = parts[1];
  // The session bus was started before the display was known, so it must be told, or the services
  // it starts on demand would lack the display variables.
  if (!UpdateActivationEnvironment()) {
    Shutdown();
    throw std::runtime_error("the session bus took no activation environment");
  }
}

GnomeSession::~GnomeSession() { Shutdown(); }

void GnomeSession::Shutdown() {
  shell_.KillGroup();
  wireplumber_.KillGroup();
  pipewire_.KillGroup();
  // The buses first, so that nothing more is started on demand.
  session_bus_daemon_.KillGroup();
  system_bus_daemon_.KillGroup();
  // What they started (portals, dconf, the permission store, the accessibility bus) leads no
  // group of ours: ended by its id, found by this session's runtime folder in its environment.
  const std::string mark = "XDG_RUNTIME_DIR=" + runtime_dir_;
  // The first round asks with SIGTERM, later ones use SIGKILL, with half a second after each. If
  // everything obeys the first signal, the second scan finds nothing and the loop ends. An empty
  // runtime folder would make the mark match foreign processes, hence the check.
  for (int round = 0; round < 3 && !runtime_dir_.empty(); ++round) {
    bool found = false;
    for (const auto& proc : fs::directory_iterator("/proc")) {
      const std::string name = proc.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      struct stat st {};
      // A process may vanish between the listing and this call; it is then skipped.
      if (stat(proc.path().c_str(), &st) != 0 || st.st_uid != uid_) continue;
      for (const auto& entry : Split(ReadFile(proc.path().string() + "/environ"), '\0')) {
        // The whole entry must match, so a session in a folder whose name merely begins the same
        // is left alone.
        if (entry != mark) continue;
        kill(std::stoi(name), round == 0 ? SIGTERM : SIGKILL);
        found = true;
        break;
      }
    }
    if (!found) break;
    usleep(500 * 1000);
  }
  // The document portal's FUSE mount outlives a document portal that had to be killed.
  if (!runtime_dir_.empty()) umount2((runtime_dir_ + "/doc").c_str(), MNT_DETACH);
}

std::vector<std::string> GnomeSession::ClientEnv(const std::vector<std::string>& extra) const {
  std::vector<std::string> set = {
      "XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + home_, "DBUS_SESSION_BUS_ADDRESS=" + session_bus_,
      "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus_, "XDG_CURRENT_DESKTOP=GNOME",
      "XDG_SESSION_TYPE=wayland", "XDG_SESSION_DESKTOP=gnome", "LANG=C.UTF-8",
      // the system's programs: the test's own PATH may lead into root's home
      "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"};
  if (!x_display_.empty()) {
    set.push_back("WAYLAND_DISPLAY=wayland-0");
    set.push_back("DISPLAY=" + x_display_);
    set.push_back("XAUTHORITY=" + xauthority_);
  }
  std::vector<std::string> unset;
  for (const auto& e : extra) {
    const std::string name = e.substr(0, e.find('='));
    // A value from `extra` replaces the session's own, so no name occurs twice.
    std::erase_if(set, [&](const std::string& s) { return s.substr(0, s.find('=')) == name; });
    // "NAME=" with nothing after it means that the variable is to be removed, not set to an empty
    // value.
    if (e.size() == name.size() + 1) unset.push_back(name);
    else set.push_back(e);
  }
  // Nothing of the test's own X desktop leaks in.
  for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_STATE_HOME"}) {
    bool given = false;
    for (const auto& s : set) given = given || s.rfind(std::string(name) + "=", 0) == 0;
    // A variable the session or `extra` has set is kept; "XDG_STATE_HOME=/x" in `extra`, for
    // example, keeps that name off the unset list.
    if (!given) unset.push_back(name);
  }
  return EnvironmentWith(set, unset);
}

SpawnOptions GnomeSession::AsUser(const std::vector<std::string>& argv, const std::string& log_path,
                                  const std::vector<std::string>& extra) const {
  // Switching user needs root. Supplementary groups are dropped so that root's do not carry over,
  // and "--" keeps setpriv from reading the program's own options.
  std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return SpawnOptions{.argv = full, .env = ClientEnv(extra), .cwd = dir_, .log_path = log_path};
}

std::string GnomeSession::Capture(const std::vector<std::string>& argv, std::optional<int>* code) const {
  static int serial = 0;
  // The process id and the counter give each call its own file, so one command's output cannot be
  // mistaken for another's.
  const std::string out = dir_ + "/capture." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".txt";
  *code = RunToCompletion(AsUser(argv, out), milliseconds(10000));
  std::string text = ReadFile(out);
  unlink(out.c_str());
  return text;
}

bool GnomeSession::Gsettings(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"gsettings"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::optional<int> code;
  Capture(argv, &code);
  // An empty code compares unequal to 0, so a run without an exit code counts as failed. The other
  // callers of Capture rely on the same comparison.
  return code == 0;
}

bool GnomeSession::ApplyLayout(const std::vector<MonitorPlace>& monitors) {
  const char* config = "org.gnome.Mutter.DisplayConfig";
  const std::vector<std::string> call = {"gdbus", "call", "--session", "--dest", config,
                                         "--object-path", "/org/gnome/Mutter/DisplayConfig",
                                         "--method"};
  std::optional<int> code;
  std::vector<std::string> argv = call;
  argv.push_back(std::string(config) + ".GetCurrentState");
  const std::string state = Capture(argv, &code);  // "(uint32 SERIAL, ..."
  if (code != 0 || state.rfind("(uint32 ", 0) != 0) return false;
  // The prefix is 8 characters long: "(uint32 12, ..." has its comma at 10 and gives "12". mutter
  // refuses a configuration with an outdated serial, so it is read anew for each call.
  const std::string serial = state.substr(8, state.find(',') - 8);
  std::ostringstream logical;
  logical << "[";
  Rect primary;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const MonitorPlace& m = monitors[i];
    logical << (i ? ", " : "") << "(" << m.x << ", " << m.y << ", " << std::fixed << m.scale
            << ", uint32 0, " << (m.primary ? "true" : "false") << ", [('" << m.connector << "', '"
            << m.mode << "', @a{sv} {})])";
    if (m.primary) {
      // Click hands this monitor's connector and origin to the input tool.
      primary_ = m;
      int w = 0, h = 0;
      std::sscanf(m.mode, "%dx%d", &w, &h);
      primary = {m.x, m.y, w, h};
    }
  }
  logical << "]";
  argv = call;
  argv.insert(argv.end(), {std::string(config) + ".ApplyMonitorsConfig", serial, "1", logical.str(), "{}"});
  Capture(argv, &code);  // 1: for this session only, nothing written to the home
  if (code != 0) return false;
  // The shell may take the new layout up later than the call returns, so its own geometry is
  // polled until it matches.
  return WaitUntil(milliseconds(10000), [&] { return PrimaryMonitor() == primary; }, milliseconds(100));
}

Rect GnomeSession::PrimaryMonitor() const {
  // The function called on the spot makes a single expression of several statements, as EvalString
  // needs.
  const auto text = EvalString(
      "(() => { const d = global.display, r = d.get_monitor_geometry(d.get_primary_monitor()); "
      "return [r.x, r.y, r.width, r.height].join(' '); })()");
  Rect r;
  if (!text || std::sscanf(text->c_str(), "%d %d %d %d", &r.x, &r.y, &r.width, &r.height) != 4) return {};
  return r;
}

bool GnomeSession::UpdateActivationEnvironment() const {
  std::optional<int> code;
  Capture({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
           "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
           "{'DISPLAY': '" + x_display_ + "', 'XAUTHORITY': '" + xauthority_ +
               "', 'WAYLAND_DISPLAY': 'wayland-0'}"},
          &code);
  return code == 0;
}

// The expression becomes the argument of String(), so a comma expression needs parentheses of its
// own, and a boolean comes back as "true" or "false". encodeURIComponent leaves single quotes
// alone; the extra replace encodes them, since one would end the quoted answer early.
std::optional<std::string> GnomeSession::EvalString(const std::string& expression) const {
  std::optional<int> code;
  const std::string out = Capture(
      {"gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
       "--method", "org.gnome.Shell.Eval",
       "encodeURIComponent(String(" + expression + ")).replace(/'/g, '%27')"},
      &code);
  if (code != 0) return std::nullopt;
  return DecodeEval(out);
}

std::vector<ShellWindow> GnomeSession::Windows() const {
  // Tab and newline are made with fromCharCode because a backslash would not survive gdbus. The
  // title comes last, so a tab inside it cannot shift the numeric fields.
  const auto text = EvalString(
      "global.display.sort_windows_by_stacking(global.display.list_all_windows())"
      ".filter(w => w.get_title() !== 'gnome-shell' && !w.is_override_redirect())"
      ".map(w => { const r = w.get_frame_rect(), c = w.frame_rect_to_client_rect(r); "
      "return [r.x, r.y, r.width, r.height, c.x, c.y, c.width, c.height, w.has_focus() ? 1 : 0, w.is_above() ? 1 : 0, "
      "w.get_client_type() === Meta.WindowClientType.X11 ? 1 : 0, w.get_title()].join(String.fromCharCode(9)); })"
      ".join(String.fromCharCode(10))");
  std::vector<ShellWindow> windows;
  // A failed question looks the same to the caller as a desktop without windows.
  if (!text) return windows;
  for (const auto& line : Split(*text, '\n')) {
    const auto f = Split(line, '\t');
    // A window with an empty title gives 11 fields, not 12, because Split drops the empty end.
    // Anything shorter is no window record, such as the rest of a title that contains a newline.
    if (f.size() < 11) continue;
    ShellWindow w;
    w.frame = {std::stoi(f[0]), std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3])};
    w.client = {std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])};
    w.focused = f[8] == "1";
    w.above = f[9] == "1";
    w.x11 = f[10] == "1";
    w.title = f.size() > 11 ? f[11] : "";
    windows.push_back(w);
  }
  return windows;
}

bool GnomeSession::CloseOverview() const {
  return WaitUntil(milliseconds(10000), [&] {
    // Each turn asks the overview to hide if it still shows, then reads its state again. A failed
    // answer is not equal to "false", so it leads to another try.
    const auto shown = EvalString("(Main.overview.visible && Main.overview.hide(), Main.overview.visible)");
    return shown == "false";
  }, milliseconds(100));
}

std::optional<ShellWindow> GnomeSession::WindowTitled(const std::string& title) const {
  // The search runs from the bottom of the stack, so of several windows with one title the lowest
  // is returned.
  for (const auto& w : Windows())
    if (w.title == title) return w;
  return std::nullopt;
}

Image GnomeSession::Screenshot() const {
  static int serial = 0;
  // The shell writes the file itself, as the session user, so it goes into a folder that user
  // owns.
  const std::string path = runtime_dir_ + "/shot." + std::to_string(getpid()) + "." + std::to_string(++serial) + ".png";
  std::optional<int> code;
  const std::string out = Capture({"gdbus", "call", "--session", "--dest", "org.gnome.Shell.Screenshot",
                                   "--object-path", "/org/gnome/Shell/Screenshot", "--method",
                                   "org.gnome.Shell.Screenshot.Screenshot", "false", "false", path},
                                  &code);
  // The call can succeed and still report a failed screenshot, so the reply must also begin with
  // true.
  Image image = code == 0 && out.find("(true,") != std::string::npos ? ReadPng(path) : Image{};
  unlink(path.c_str());
  return image;
}

bool GnomeSession::Click(int x, int y) const {
  std::optional<int> code;
  // The monitor passed on is the one ApplyLayout last recorded; a layout changed by other means
  // would leave this out of date.
  Capture({input_tool_, "click", std::to_string(x), std::to_string(y), primary_.connector,
           std::to_string(primary_.x), std::to_string(primary_.y)},
          &code);
  return code == 0;
}

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return {};
  // Set after the header is read and before the size is computed, since PNG_IMAGE_SIZE depends on
  // the format. libpng converts whatever the file holds to three bytes a pixel.
  png.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means rows packed without padding, which the index 3 * i below relies on.
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  Image image{static_cast<int>(png.width), static_cast<int>(png.height),
              std::vector<uint32_t>(static_cast<size_t>(png.width) * png.height)};
  for (size_t i = 0; i < image.rgb.size(); ++i) {
    // The bytes 35 84 E4 become 0x3584E4. Red and green are widened before the shift.
    image.rgb[i] = (uint32_t{bytes[3 * i]} << 16) | (uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
  }
  return image;
}

}  // namespace e2e
