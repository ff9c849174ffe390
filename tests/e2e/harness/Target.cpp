#include "Target.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Desktop.h"
#include "Process.h"

namespace e2e {

namespace {

Target g_target;

// WAYLAND_DISPLAY is removed so that the child can find no display but the X one named here.
std::vector<std::string> WineEnvironment(const Target& t, const std::string& display) {
  // No Mono or Gecko installer dialogs, no debug chatter.
  return EnvironmentWith({"DISPLAY=" + display, "WINEPREFIX=" + t.wine_prefix, "WINEDEBUG=-all",
                          "WINEDLLOVERRIDES=mscoree,mshtml="},
                         {"WAYLAND_DISPLAY"});
}

// Wine's loader here (wine64, with no preloader) sits at 0x7d000000 and the kernel puts its heap
// anywhere in the GiB above, where Wine maps pages at fixed addresses: now and then the heap lies
// on one ("failed to map the shared user data: c0000018") and the start fails, wine reg ending 1
// with nothing printed under WINEDEBUG=-all. Unrandomised, the heap sits right after the loader.
std::vector<std::string> WineCommand(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"setarch", "-R", "wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

std::vector<std::string> Target::Command(const std::string& exe,
                                         const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {exe};
  argv.insert(argv.end(), args.begin(), args.end());
  return IsWine() ? WineCommand(argv) : argv;
}

std::vector<std::string> Target::Environment(const std::string& display) const {
  if (IsWine()) return WineEnvironment(*this, display);
  return EnvironmentWith({"DISPLAY=" + display}, {"WAYLAND_DISPLAY"});
}

void Target::SetDpi(Desktop& desktop, int dpi, const std::string& log_path) const {
  if (!IsWine()) {
    desktop.SetXftDpi(dpi);
    return;
  }
  // The prefix is shared by the Wine tests, so every test sets the value it needs.
  const auto code = RunToCompletion(
      {.argv = WineCommand({"reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                            "REG_DWORD", "/d", std::to_string(dpi), "/f"}),
       .env = WineEnvironment(*this, desktop.display_name()),
       .cwd = {},
       .log_path = log_path},
      std::chrono::seconds(60));
  if (code != 0) {
    throw std::runtime_error("wine reg add LogPixels ended " +
                             (code ? std::to_string(*code) : std::string("past its deadline")) +
                             " (see " + log_path + ")");
  }
}

void Target::Cleanup(bool failed, const std::string& display, const std::string& log_path) const {
  if (!IsWine()) return;
  const auto env = WineEnvironment(*this, display);
  // A passed test gives the server up to 20 seconds to end by itself (-w). A failed test, a
  // timeout or a non-zero code leads to the kill (-k), whose own result is ignored.
  if (!failed) {
    // A clean run leaves nothing behind: the server ends by itself shortly after the program.
    if (RunToCompletion({.argv = {"wineserver", "-w"}, .env = env, .cwd = {}, .log_path = log_path},
                        std::chrono::seconds(20)) == 0) {
      return;
    }
    std::fprintf(stderr, "e2e: the Wine server outlived the test; killing it\n");
  }
  RunToCompletion({.argv = {"wineserver", "-k"}, .env = env, .cwd = {}, .log_path = log_path},
                  std::chrono::seconds(20));
}

void ConfigureTarget(int argc, char** argv) {
  auto usage = [] {
    std::fprintf(stderr, "usage: orvel_e2e --target=x11|wine --program=PATH [--wine-prefix=PATH]\n");
    std::exit(2);
  };
  bool have_target = false;
  // GoogleTest must have taken its own flags out of argv by now, as main does, because any unknown
  // argument ends in usage.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) -> const char* {
      const std::string prefix = std::string(flag) + "=";
      // The prefix includes "=", so "--target=wine" yields "wine" while a bare "--target" matches
      // nothing. The result points into argv, and "--program=" yields an empty string, not null,
      // which the check after the loop turns down.
      return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
    };
    if (const char* v = value("--target")) {
      const std::string kind = v;
      if (kind != "x11" && kind != "wine") usage();
      g_target.kind = kind == "wine" ? Target::Kind::kWine : Target::Kind::kX11;
      have_target = true;
    } else if (const char* p = value("--program")) {
      g_target.program = p;
    } else if (const char* w = value("--wine-prefix")) {
      g_target.wine_prefix = w;
    } else {
      usage();
    }
  }
  if (!have_target || g_target.program.empty()) usage();
  if (g_target.IsWine() && g_target.wine_prefix.empty()) usage();
}

const Target& CurrentTarget() { return g_target; }

}  // namespace e2e
