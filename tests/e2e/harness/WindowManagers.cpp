#include "WindowManagers.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace e2e {

const char* Name(WindowManager wm) {
  switch (wm) {
    case WindowManager::kOpenbox: return "openbox";
    case WindowManager::kFluxbox: return "fluxbox";
    case WindowManager::kIcewm: return "icewm";
    case WindowManager::kXfwm4: return "xfwm4";
    case WindowManager::kXfwm4Compositor: return "xfwm4_compositor";
    case WindowManager::kTwm: return "twm";
    case WindowManager::kKwinX11: return "kwin_x11";
    case WindowManager::kMutterX11: return "mutter_x11";
    case WindowManager::kMarco: return "marco";
    case WindowManager::kMuffin: return "muffin";
    case WindowManager::kI3: return "i3";
    case WindowManager::kAwesome: return "awesome";
    case WindowManager::kBspwm: return "bspwm";
    case WindowManager::kNone: return "none";
  }
  return "";
}

bool SpeaksEwmh(WindowManager wm) { return wm != WindowManager::kTwm && wm != WindowManager::kNone; }

bool Composites(WindowManager wm) {
  return wm == WindowManager::kXfwm4Compositor || wm == WindowManager::kMutterX11 ||
         wm == WindowManager::kKwinX11;
}

bool PaintsOverTheRoot(WindowManager wm) {
  return wm == WindowManager::kKwinX11 || wm == WindowManager::kMutterX11;
}

std::vector<std::string> ReadmeBlockAfter(const std::string& marker) {
  std::ifstream readme(ORVEL_README);
  std::string line;
  bool seen = false, inside = false;
  std::vector<std::string> block;
  while (std::getline(readme, line)) {
    const bool fence = line.rfind("```", 0) == 0;
    if (!seen) {
      seen = line.find(marker) != std::string::npos;
    } else if (fence && inside) {
      return block;
    } else if (fence) {
      inside = true;
    } else if (inside) {
      block.push_back(line);
    }
  }
  throw std::runtime_error(std::string("no block after \"") + marker + "\" in " + ORVEL_README);
}

namespace {

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path);
  for (const auto& l : lines) out << l << "\n";
}

// The windows the tests open over Orvel are named "... window".
constexpr const char* kFloatOthersI3 = R"(for_window [title=" window$"] floating enable)";
constexpr const char* kFloatOthersBspwm = "bspc rule -a '*:*:a plain window' state=floating; "
                                          "bspc rule -a '*:*:an always-on-top window' state=floating";

// Settings over a session bus of its own, as a desktop session would give it.
std::vector<std::string> OnItsOwnBus(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"dbus-run-session", "--"});
  return argv;
}

}  // namespace

WindowManagerStart PrepareWindowManager(WindowManager wm, const std::string& home, const std::string& xdg) {
  switch (wm) {
    case WindowManager::kOpenbox: return {{"openbox", "--sm-disable"}, {}};
    case WindowManager::kFluxbox:
      // Its style's wallpaper (fbsetbg, then feh) replaced the tests' pattern whenever it got to
      // run, seconds late under load; "background: none" keeps fluxbox off the root.
      WriteLines(home + "/.fluxbox/overlay", {"background: none"});
      return {{"fluxbox"}, {}};
    case WindowManager::kIcewm: return {{"icewm"}, {}};
    // xfwm4 keeps its settings in xfconf, which it reaches over a D-Bus session bus.
    case WindowManager::kXfwm4:
      return {OnItsOwnBus({"xfwm4", "--compositor=off", "--sm-client-disable"}), {}};
    case WindowManager::kXfwm4Compositor:
      return {OnItsOwnBus({"xfwm4", "--compositor=on", "--sm-client-disable"}), {}};
    case WindowManager::kTwm: {
      // The distribution's twmrc, and F9 for twm's own close (f.delete), which the tests press.
      // Windows whose place is left to it (Orvel's, started without settings) are placed by
      // twm itself: its interactive placement holds the server grabbed until a real click.
      std::ifstream system_rc("/etc/X11/twm/system.twmrc");
      std::ofstream rc(home + "/.twmrc");
      rc << system_rc.rdbuf() << "\n\"F9\" = : all : f.delete\nRandomPlacement\n";
      return {{"twm"}, {}};
    }
    case WindowManager::kKwinX11: return {OnItsOwnBus({"kwin_x11", "--replace"}), {"QT_QPA_PLATFORM=xcb"}};
    case WindowManager::kMutterX11: return {OnItsOwnBus({"mutter", "--x11", "--replace", "--sm-disable"}), {}};
    case WindowManager::kMarco: return {OnItsOwnBus({"marco", "--replace", "--sm-disable"}), {}};
    case WindowManager::kMuffin: return {OnItsOwnBus({"muffin", "--x11", "--replace", "--sm-disable"}), {}};
    case WindowManager::kI3: {
      // The README's rule in a config of its own (without one i3 would ask to write one).
      std::vector<std::string> config = {"# i3 config file (v4)", "font pango:DejaVu Sans 8"};
      for (const auto& l : ReadmeBlockAfter("~/.config/i3/config")) config.push_back(l);
      // The tests' other windows float too, as dialogs do: a tiled one never covers Orvel.
      config.push_back(kFloatOthersI3);
      WriteLines(xdg + "/i3/config", config);
      return {{"i3", "-c", xdg + "/i3/config"}, {}};
    }
    case WindowManager::kAwesome: {
      // The stock rc.lua, its top panel hidden (it lies over the corner the tests mirror) and
      // its theme's wallpaper dropped, which it would paint over the tests' pattern.
      std::ifstream stock("/etc/xdg/awesome/rc.lua");
      std::string lua((std::istreambuf_iterator<char>(stock)), std::istreambuf_iterator<char>());
      const std::size_t themed = lua.find('\n', lua.find("beautiful.init("));
      if (themed != std::string::npos) lua.insert(themed + 1, "beautiful.wallpaper = nil\n");
      fs::create_directories(xdg + "/awesome");
      std::ofstream rc(xdg + "/awesome/rc.lua");
      rc << lua << "\nfor s in screen do s.mywibox.visible = false end\n";
      return {{"awesome"}, {}};
    }
    case WindowManager::kBspwm: {
      // One desktop, as bspwm has it without a config, and the README's rule.
      std::vector<std::string> rc = {"#!/bin/sh", "bspc monitor -d I"};
      for (const auto& l : ReadmeBlockAfter("~/.config/bspwm/bspwmrc")) rc.push_back(l);
      rc.push_back(kFloatOthersBspwm);  // as for i3
      const std::string path = xdg + "/bspwm/bspwmrc";
      WriteLines(path, rc);
      chmod(path.c_str(), 0755);
      return {{"bspwm", "-c", path}, {}};
    }
    case WindowManager::kNone: break;
  }
  return {};
}

}  // namespace e2e
