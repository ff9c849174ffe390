/*
 * Brings up KWin on a UserSession's buses and works it from outside. The constructor goes in a
 * fixed order: the files KWin reads, the environment, KWin itself, the activation environment,
 * XWayland, then the portal. Window queries and moves go through RunScript, which loads JavaScript
 * into KWin over D-Bus and reads the answers back from KWin's log, so that log carries data as
 * well as diagnostics. Screenshots, pointer and keys run the helper programs as the session user
 * and go by their exit codes.
 */
#include "harness/Files.h"
#include "harness/KdeSession.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "harness/Poll.h"
#include "harness/SwaySession.h"  // ReadPpm

namespace e2e {

namespace {

// Readable by the session's user whatever our umask.
void WriteReadable(const std::string& path, const std::string& text) {
  WriteFile(path, text);
  chmod(path.c_str(), 0644);
}

// The X display whose lock file names pid: KWin makes XWayland's sockets itself.
std::string XDisplayOf(pid_t pid) {
  std::string found;
  if (DIR* d = opendir("/tmp")) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The shortest name that fits, ".X0-lock", has 8 characters.
      if (name.size() < 8 || name.rfind(".X", 0) != 0 || name.find("-lock") == std::string::npos) continue;
      std::istringstream in(ReadFile("/tmp/" + name));
      long owner = 0;
      // The file holds the owner's pid as text. For ".X12-lock" the suffix is found at 4, so
      // substr(2, 2) gives "12" and the display is ":12".
      if (in >> owner && owner == pid) found = ":" + name.substr(2, name.find("-lock") - 2);
    }
    closedir(d);
  }
  return found;
}

}  // namespace

// user_ is built first, so the folders and buses exist before anything here runs.
KdeSession::KdeSession(const std::string& work_dir, const KdeTools& tools, int width, int height)
    : user_(work_dir), tools_(tools), width_(width), height_(height) {
  namespace fs = std::filesystem;
  const std::string dir = user_.dir();
  // The copy carries no file capability, so exec does not refuse it.
  const std::string kwin = dir + "/kwin_wayland";
  fs::copy_file("/usr/bin/kwin_wayland", kwin, fs::copy_options::overwrite_existing);
  chmod(kwin.c_str(), 0755);

  // KWin looks the tools up by their executables' paths in the session's applications.
  const std::string apps = user_.home() + "/.local/share/applications";
  fs::create_directories(apps);
  WriteReadable(apps + "/orvel-test-input.desktop",
            "[Desktop Entry]\nType=Application\nName=Orvel tests' pointer and keys\nNoDisplay=true\n"
            "Exec=" + tools.input + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
  WriteReadable(apps + "/orvel-test-screenshot.desktop",
            "[Desktop Entry]\nType=Application\nName=Orvel tests' screenshots\nNoDisplay=true\n"
            "Exec=" + tools.screenshot + "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
  // The folders and files above were made by the test's own user; the session's programs must be
  // able to write among them. The iterator leaves out home itself, which UserSession has already
  // handed over.
  for (const auto& entry : fs::recursive_directory_iterator(user_.home())) {
    if (chown(entry.path().c_str(), user_.uid(), user_.gid()) != 0) throw std::runtime_error("chown");
  }
  // The desktop's own portal backend only, whatever else is installed.
  const std::string portals = dir + "/portals";
  fs::create_directories(portals);
  fs::copy_file("/usr/share/xdg-desktop-portal/portals/kde.portal", portals + "/kde.portal",
                fs::copy_options::overwrite_existing);
  chmod(portals.c_str(), 0755);
  chmod((portals + "/kde.portal").c_str(), 0644);

  // AsUser copies the environment at the start of each program, so what KWin needs must be set
  // before kwin_ is made.
  for (const char* e : {"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_DESKTOP=KDE",
                        "XDG_SESSION_TYPE=wayland", "KDE_FULL_SESSION=true", "KDE_SESSION_VERSION=5"}) {
    user_.SetEnv(e);
  }
  user_.SetEnv("XDG_DESKTOP_PORTAL_DIR=" + portals);

  kwin_log_ = user_.log_dir() + "/kwin.log";
  // An entry ending in '=' puts the name on Env's unset list, so KWin gets no QT_QPA_PLATFORM.
  kwin_ = Child(user_.AsUser({kwin, "--virtual", "--xwayland", "--width", std::to_string(width),
                              "--height", std::to_string(height), "--socket", "wayland-0"},
                             kwin_log_,
                             // llvmpipe on one thread: the session leaves the other cores to
                             // the tests beside it
                             {"QT_QPA_PLATFORM=", "LP_NUM_THREADS=1"}));
  const std::string socket = user_.runtime_dir() + "/wayland-0";
  // A KWin that has exited ends the wait at once instead of after 20 seconds; the check after the
  // wait tells that case from success. Otherwise the socket, the X lock file and KWin's bus name
  // must all be there.
  const bool up = WaitUntil(milliseconds(20000), [&] {
    if (!kwin_.Running()) return true;
    struct stat st;
    if (stat(socket.c_str(), &st) != 0) return false;
    // setpriv execs its program in place, so the child's pid is KWin's own, the one in the lock
    // file.
    x_display_ = XDisplayOf(kwin_.pid());
    if (x_display_.empty()) return false;
    const auto owner = user_.Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.NameHasOwner", {"org.kde.KWin"});
    // gdbus prints the reply as a tuple, "(true,)" or "(false,)".
    return owner && owner->find("true") != std::string::npos;
  }, milliseconds(50));
  if (!up || !kwin_.Running()) {
    // The destructor does not run when the constructor throws, so KWin's group is ended here.
    // user_ is destroyed after that and shuts down a second time.
    Shutdown();
    throw std::runtime_error("KWin did not come up (see " + kwin_log_ + ")");
  }
  // Set only now because x_display_ comes from the lock file that KWin makes; KWin's own
  // environment stays without these entries.
  user_.SetEnv("WAYLAND_DISPLAY=wayland-0");
  user_.SetEnv("DISPLAY=" + x_display_);
  user_.SetEnv("QT_QPA_PLATFORM=wayland");  // as Plasma's session sets it for its Qt programs
  // The session bus started before these entries were set, so services it starts on demand would
  // miss them. This has to come before the portal call below, which starts such services.
  if (!user_.UpdateActivationEnvironment({"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM",
                                          "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                                          "XDG_SESSION_TYPE", "KDE_FULL_SESSION",
                                          "KDE_SESSION_VERSION", "XDG_DESKTOP_PORTAL_DIR"})) {
    Shutdown();
    throw std::runtime_error("the session bus took no activation environment");
  }
  // KWin starts XWayland once its outputs are set up: a client of it is a sign that KWin is
  // ready for the session's services.
  const bool x_up = WaitUntil(milliseconds(20000), [&] {
    std::optional<int> code;
    user_.Run({"xdpyinfo", "-display", x_display_}, &code);
    // An empty code, from a run killed at its deadline, does not equal 0 and counts as another
    // failed try.
    return code == 0 || !kwin_.Running();
  }, milliseconds(100));
  if (!x_up || !kwin_.Running()) {
    Shutdown();
    throw std::runtime_error("XWayland did not come up (see " + kwin_log_ + ")");
  }
  // The portals start with the session, as Plasma's login starts them: xdg-desktop-portal-kde
  // learns the screens from KWin only after it is up, and a request before then finds none.
  if (!user_.Call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                  "org.freedesktop.DBus.Properties.GetAll", {"org.freedesktop.portal.ScreenCast"})) {
    Shutdown();
    throw std::runtime_error("no ScreenCast portal on the session bus (see " + user_.log_dir() +
                             "/session-bus.log)");
  }
}

KdeSession::~KdeSession() { Shutdown(); }

void KdeSession::Shutdown() {
  // KWin goes first, while the buses it is connected to still run.
  kwin_.KillGroup();
  user_.Shutdown();
}

// Each call takes a new number for its marker, file and script name, because the log keeps the
// lines of earlier calls. The third call uses ORVELSCRIPT3 and orvelscript3, and the space after
// the marker keeps 1 apart from 10.
std::optional<std::vector<std::string>> KdeSession::RunScript(const std::string& body) {
  const std::string marker = "ORVELSCRIPT" + std::to_string(++scripts_);
  const std::string name = "orvelscript" + std::to_string(scripts_);
  const std::string path = user_.dir() + "/" + name + ".js";
  // print() lands in KWin's log, "js: " before it.
  WriteReadable(path, "function report(text) { print('" + marker + " ' + text); }\n" + body +
                      "\nprint('" + marker + " END');\n");
  const auto loaded = user_.Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.loadScript",
                                 {path, name});
  int id = -1;
  // A reply of "(3,)" gives id 3, and the script is then run at object path "/3". A negative id
  // means that KWin did not load it.
  if (!loaded || std::sscanf(loaded->c_str(), "(%d,)", &id) != 1 || id < 0) return std::nullopt;
  const bool ran = user_.Call("org.kde.KWin", "/" + std::to_string(id), "org.kde.kwin.Script.run").has_value();
  std::string log;
  // The last read stays in log, so the parsing below works on the same text in which END was
  // found.
  const bool finished = ran && WaitUntil(milliseconds(5000), [&] {
    log = ReadFile(kwin_log_);
    return log.find(marker + " END") != std::string::npos;
  }, milliseconds(20));
  // Unloaded even when it did not finish, so that it does not stay behind in KWin.
  user_.Call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", {name});
  unlink(path.c_str());
  if (!finished) return std::nullopt;
  std::vector<std::string> reported;
  const std::string prefix = "js: " + marker + " ";
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // "js: ORVELSCRIPT2 moved" becomes "moved". Reported text must be one line, since anything
    // after a newline lacks the prefix and is dropped, and must not be just "END".
    if (line.rfind(prefix, 0) == 0 && line != prefix + "END") reported.push_back(line.substr(prefix.size()));
  }
  return reported;
}

std::optional<std::vector<KWinWindow>> KdeSession::Windows(std::chrono::system_clock::time_point* sampled) {
  // The order of the fields here must match the indexes v[0] to v[10] below. Tabs and newlines in
  // a caption become spaces, as they would break the fields or the line.
  const auto lines = RunScript(
      "report('time ' + Date.now());\n"
      "var cs = workspace.clientList();\n"
      "for (var i = 0; i < cs.length; ++i) {\n"
      "  var c = cs[i], g = c.frameGeometry;\n"
      "  report([c.stackingOrder, c.keepAbove ? 1 : 0, c.active ? 1 : 0, c.windowId || 0, c.pid,\n"
      "          g.x, g.y, g.width, g.height, c.resourceClass,\n"
      "          String(c.caption).replace(/[\\t\\n]/g, ' ')].join('\\t'));\n"
      "}\n");
  if (!lines) return std::nullopt;
  std::vector<KWinWindow> windows;
  for (const std::string& line : *lines) {
    if (line.rfind("time ", 0) == 0) {
      if (sampled) *sampled = std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(line.substr(5))));
      continue;
    }
    std::istringstream f(line);
    std::vector<std::string> v;
    for (std::string field; std::getline(f, field, '\t');) v.push_back(field);
    // Guards the indexes below, which go up to v[10].
    if (v.size() < 11) continue;
    KWinWindow w;
    w.stacking = std::stoi(v[0]);
    w.keep_above = v[1] == "1";
    w.active = v[2] == "1";
    w.x11_id = std::stoul(v[3]);
    w.pid = std::stoi(v[4]);
    // stoi stops at a decimal point, so a coordinate of 100.5 becomes 100.
    w.frame = {std::stoi(v[5]), std::stoi(v[6]), std::stoi(v[7]), std::stoi(v[8])};
    w.resource_class = v[9];
    w.caption = v[10];
    windows.push_back(w);
  }
  std::sort(windows.begin(), windows.end(),
            [](const KWinWindow& a, const KWinWindow& b) { return a.stacking < b.stacking; });
  return windows;
}

// The whole rectangle is assigned, with the width and height the window already has. No reported
// line means that no window matched, which returns false just as a failed script does.
bool KdeSession::MoveWindow(const std::string& resource_class, int x, int y) {
  const auto lines = RunScript(
      "var cs = workspace.clientList();\n"
      "for (var i = 0; i < cs.length; ++i) {\n"
      "  var c = cs[i], g = c.frameGeometry;\n"
      "  if (c.resourceClass != '" + resource_class + "') continue;\n"
      "  c.frameGeometry = {x: " + std::to_string(x) + ", y: " + std::to_string(y) +
      ", width: g.width, height: g.height};\n"
      "  report('moved');\n"
      "  break;\n"
      "}\n");
  return lines && !lines->empty();
}

// The picture goes through a file in the log folder, where the session user can write and the test
// can read. The pid and the serial keep the names of parallel tests and repeated shots apart.
Image KdeSession::Screenshot() const {
  static int serial = 0;
  const std::string path = user_.log_dir() + "/shot." + std::to_string(getpid()) + "." +
                           std::to_string(++serial) + ".ppm";
  std::optional<int> code;
  user_.Run({tools_.screenshot, path}, &code);
  Image image = code == 0 ? ReadPpm(path) : Image{};
  unlink(path.c_str());
  return image;
}

bool KdeSession::Click(int x, int y) const {
  std::optional<int> code;
  // True says that the tool exited with 0, not that a window has reacted yet.
  user_.Run({tools_.input, "click", std::to_string(x), std::to_string(y)}, &code);
  return code == 0;
}

bool KdeSession::MovePointer(int x, int y) const {
  std::optional<int> code;
  user_.Run({tools_.input, "move", std::to_string(x), std::to_string(y)}, &code);
  return code == 0;
}

bool KdeSession::PressKey(int evdev_code) const {
  std::optional<int> code;
  user_.Run({tools_.input, "key", std::to_string(evdev_code)}, &code);
  return code == 0;
}

// The result points into `windows`, so it must not outlive that vector or a change to it. In the
// order Windows() returns, the lowest matching window wins.
const KWinWindow* FindWindow(const std::vector<KWinWindow>& windows, const std::string& caption,
                             bool prefix) {
  for (const auto& w : windows) {
    if (prefix ? w.caption.rfind(caption, 0) == 0 : w.caption == caption) return &w;
  }
  return nullptr;
}

}  // namespace e2e
