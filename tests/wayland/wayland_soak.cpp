// The Wayland soak: the real program on the screencopy route of a private headless sway for a
// long time, the painter changing the screen every 40 ms, while the outputs change over and
// over: a second output added, the primary turned (90, 180, 270, normal) and rescaled (2, 1),
// the second turned and rescaled, and each output's disable asked for (sway 1.7's headless
// backend keeps the output: it cannot commit the disable, and has no unplug). At the same
// quiet point of every cycle (the primary back at normal, scale 1) its file descriptors,
// its resident memory, the compositor's mappings of its buffers and XWayland's mappings of
// them (the shared-memory segments) are sampled; after the warm-up all must stay flat, and
// the window must still mirror the screen each cycle.
//
// orvel_wayland_soak --program=PATH [--seconds=1800] [--warmup-s=60] [--cycle-s=30]
// Prints one line per cycle and a verdict; exit code 0 when everything held.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/Files.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"
#include "harness/Process.h"
#include "harness/SwaySession.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Options {
  std::string program;
  int seconds = 1800, warmup_s = 60, cycle_s = 30;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* flag) -> const char* {
      const std::string prefix = std::string(flag) + "=";
      return arg.rfind(prefix, 0) == 0 ? argv[i] + prefix.size() : nullptr;
    };
    if (const char* v = value("--program")) o.program = v;
    else if (const char* s = value("--seconds")) o.seconds = std::atoi(s);
    else if (const char* w = value("--warmup-s")) o.warmup_s = std::atoi(w);
    else if (const char* c = value("--cycle-s")) o.cycle_s = std::atoi(c);
    else {
      std::fprintf(stderr, "orvel_wayland_soak: unknown argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  if (o.program.empty() || o.cycle_s < 8 || o.seconds < o.cycle_s) {
    std::fprintf(stderr, "usage: orvel_wayland_soak --program=PATH [--seconds=N] [--warmup-s=N] "
                         "[--cycle-s=N (>= 8)]\n");
    std::exit(2);
  }
  return o;
}

long RssKiB(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string name;
  long value = -1;
  while (in >> name) {
    if (name == "VmRSS:") {
      in >> value;
      break;
    }
  }
  return value;
}

int OpenFds(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

// Mappings in another process of the memory our program made for frames (its memfds).
int MappingsOfOurs(pid_t pid) {
  std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("/memfd:orvel-screencopy") != std::string::npos ||
        line.find("/memfd:orvel-frame") != std::string::npos) {
      ++n;
    }
  return n;
}

// The process whose command line starts with these words (the oldest, if more).
pid_t PidOf(const std::vector<std::string>& words) {
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string cmdline = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      argv.push_back(cmdline.substr(at, end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (argv.size() < words.size()) continue;
    bool same = true;
    for (size_t i = 0; i < words.size(); ++i) same = same && argv[i] == words[i];
    if (same && (found == 0 || pid < found)) found = pid;
  }
  closedir(proc);
  return found;
}

// The painter's newest generation, from its log ("shown N").
int LastShown(const std::string& log) {
  const std::string text = ReadFile(log);
  const auto at = text.rfind("shown ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

struct Sample {
  long rss_kib;
  int fds, sway_maps, xwayland_maps;
  bool mirrors;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  InstallTeardownSignalHandlers();  // a stopped soak leaves no session behind
  char tmpl[] = "/tmp/orvel-wayland-soak.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl;
  SwaySession session(work, {.width = 1280, .height = 720, .scale = 1});
  const std::string x_display = session.x_display();
  const std::string paint_tool = e2e::CopyForSessionUser(PAINT_TOOL, work + "/tools");
  Child painter(session.AsUser({paint_tool, "640", "240", "1", "0", "40"}, work + "/paint.log"));

  const std::string bin = work + "/bin";
  fs::create_directories(bin);
  fs::copy_file(o.program, bin + "/orvel");
  std::ofstream(bin + "/Corvane.ini", std::ios::binary)
      << "[INFO2]\r\nScreenXPos=660\r\nScreenYPos=300\r\nScreenWidth=560\r\nScreenHeight=320\r\n";
  if (chown(bin.c_str(), session.uid(), session.gid()) != 0) return 1;
  chmod((bin + "/orvel").c_str(), 0755);
  Child program(session.AsUser({bin + "/orvel"}, work + "/program.log", {"DISPLAY=" + x_display}));
  std::optional<Rect> window;
  if (!WaitUntil(milliseconds(15000), [&] {
        window = session.WindowRect("OrvelForm");
        return window && window->width > 0;
      })) {
    std::fprintf(stderr, "orvel_wayland_soak: the window did not come up (see %s)\n", work.c_str());
    return 1;
  }
  const pid_t sway = PidOf({"sway", "-c", work + "/sway.config"});
  const pid_t xwayland = PidOf({"Xwayland", x_display});
  if (sway <= 0 || xwayland <= 0) {
    std::fprintf(stderr, "orvel_wayland_soak: no sway or XWayland to sample\n");
    return 1;
  }
  session.Msg({"create_output"});  // HEADLESS-2, right of the primary

  // The changes of one cycle, spread over its first part; the rest is quiet before the sample.
  const std::vector<std::vector<std::string>> changes = {
      {"output", "HEADLESS-1", "transform", "90"},  {"output", "HEADLESS-2", "scale", "2"},
      {"output", "HEADLESS-1", "scale", "2"},       {"output", "HEADLESS-1", "transform", "180"},
      {"output", "HEADLESS-2", "transform", "270"}, {"output", "HEADLESS-1", "transform", "270"},
      {"output", "HEADLESS-2", "disable"},          {"output", "HEADLESS-1", "scale", "1"},
      {"output", "HEADLESS-2", "enable"},           {"output", "HEADLESS-2", "transform", "normal"},
      {"output", "HEADLESS-2", "scale", "1"},       {"output", "HEADLESS-1", "transform", "normal"},
  };
  const auto started = Clock::now();
  const int cycles = o.seconds / o.cycle_s;
  std::vector<Sample> samples;
  bool held = true;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const auto cycle_start = started + std::chrono::seconds(cycle * o.cycle_s);
    const auto step = std::chrono::milliseconds(o.cycle_s * 1000 / 2 / static_cast<int>(changes.size()));
    for (size_t i = 0; i < changes.size(); ++i) {
      std::this_thread::sleep_until(cycle_start + step * static_cast<int>(i));
      session.Msg(changes[i]);
    }
    std::this_thread::sleep_until(cycle_start + std::chrono::seconds(o.cycle_s) - milliseconds(2000));
    if (!program.Running()) {
      std::fprintf(stderr, "orvel_wayland_soak: the program ended in cycle %d (see %s)\n", cycle,
                   work.c_str());
      return 1;
    }
    Sample s{RssKiB(program.pid()), OpenFds(program.pid()), MappingsOfOurs(sway),
             MappingsOfOurs(xwayland), false};
    // The window mirrors the picture the screenshot shows at the origin, or one of the two
    // before it (a frame and a tick behind); a slow screenshot is older than the painter's log.
    s.mirrors = WaitUntil(milliseconds(3000), [&] {
      const int newest = LastShown(work + "/paint.log");
      const Image shot = session.Screenshot();
      if (shot.width < 640) return false;
      int shown = -1;
      for (int g = newest; g >= 0 && g >= newest - 50 && shown < 0; --g) {
        if (PatternShare(shot, {0, 0, 600, 200}, 600, 200, g) > 0.99) shown = g;
      }
      if (shown < 0) return false;
      window = session.WindowRect("OrvelForm");  // sway may have moved it with an output
      if (!window || window->x + window->width > shot.width || window->y + window->height > shot.height) {
        return false;
      }
      Image crop{window->width, window->height, {}};
      for (int y = 0; y < window->height; ++y)
        for (int x = 0; x < window->width; ++x) crop.rgb.push_back(shot.at(window->x + x, window->y + y));
      for (int g = shown; g >= 0 && g >= shown - 2; --g) {
        if (PatternShare(crop, {0, 0, window->width, window->height - 100}, 600, 200, g) > 0.95) return true;
      }
      return false;
    }, milliseconds(100));
    const bool warm = (cycle + 1) * o.cycle_s > o.warmup_s;
    std::printf("cycle %d%s: rss %ld KiB, fds %d, sway maps %d, XWayland maps %d, %s\n", cycle,
                warm ? "" : " (warm-up)", s.rss_kib, s.fds, s.sway_maps, s.xwayland_maps,
                s.mirrors ? "mirrors" : "NO MIRROR");
    std::fflush(stdout);
    held = held && s.mirrors;
    if (warm) samples.push_back(s);
  }
  if (samples.empty()) {
    std::printf("no cycle after the warm-up: nothing to compare\n");
    return 1;
  }
  const Sample& first = samples.front();
  for (const Sample& s : samples) {
    // Resident memory may move by a few pages (the allocator's own); 512 KiB is well below
    // one lost frame buffer of the whole output (3.5 MiB) a cycle.
    if (s.fds != first.fds || s.sway_maps > first.sway_maps || s.xwayland_maps > first.xwayland_maps ||
        s.rss_kib > first.rss_kib + 512) {
      held = false;
    }
  }
  std::printf("%s: after the warm-up, fds %d, sway maps %d, XWayland maps %d, rss %ld..%ld KiB\n",
              held ? "held" : "FAILED", first.fds, first.sway_maps, first.xwayland_maps,
              first.rss_kib, samples.back().rss_kib);
  program.KillGroup();
  painter.KillGroup();
  session.Shutdown();
  if (held) fs::remove_all(work);
  else std::printf("kept %s\n", work.c_str());
  return held ? 0 : 1;
}
