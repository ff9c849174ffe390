// The soak: the real program on a private desktop for a long time, resized, minimised,
// restored and covered over and over, its resources sampled from outside at the same quiet
// point of every cycle. After the warm-up its file descriptors, its X resources (X-Resource
// extension: counts per type and pixmap bytes) and its resident memory must stay flat, its
// heap allocations (counted by alloc_count.so) in the quiet spans, where it only ticks and
// raises, must stay under what one allocation a tick would add, and its
// window must still mirror each cycle.
//
// orvel_soak --program=PATH --alloc-counter=PATH/liborvel_alloc_count.so
//            [--seconds=1800] [--warmup-s=60] [--cycle-s=30]
// Prints one line per cycle and a verdict; exit code 0 when everything held.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "harness/Desktop.h"
#include "harness/Pattern.h"
#include "harness/Poll.h"
#include "harness/Process.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

struct Options {
  std::string program, alloc_counter;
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
    else if (const char* a = value("--alloc-counter")) o.alloc_counter = a;
    else if (const char* s = value("--seconds")) o.seconds = std::atoi(s);
    else if (const char* w = value("--warmup-s")) o.warmup_s = std::atoi(w);
    else if (const char* c = value("--cycle-s")) o.cycle_s = std::atoi(c);
    else {
      std::fprintf(stderr, "orvel_soak: unknown argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  if (o.program.empty() || o.alloc_counter.empty() || o.cycle_s < 10 || o.seconds < o.cycle_s) {
    std::fprintf(stderr, "usage: orvel_soak --program=PATH --alloc-counter=LIB [--seconds=N] "
                         "[--warmup-s=N] [--cycle-s=N (>= 10)]\n");
    std::exit(2);
  }
  return o;
}

long StatusKiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string name;
  long value = -1;
  while (in >> name) {
    if (name == key) {
      in >> value;
      break;
    }
  }
  return value;
}

int OpenFds(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

// The X resources of the client that owns window w: count per type, and pixmap bytes.
struct XResources {
  std::map<std::string, int> counts;
  unsigned long pixmap_bytes = 0;
  bool operator==(const XResources&) const = default;
};

XResources ClientResources(Display* dpy, Window w) {
  XResources out;
  int clients_count = 0;
  XResClient* clients = nullptr;
  if (!XResQueryClients(dpy, &clients_count, &clients)) return out;
  for (int i = 0; i < clients_count; ++i) {
    if ((w & ~clients[i].resource_mask) != clients[i].resource_base) continue;
    int types_count = 0;
    XResType* types = nullptr;
    if (XResQueryClientResources(dpy, clients[i].resource_base, &types_count, &types)) {
      for (int t = 0; t < types_count; ++t) {
        char* name = XGetAtomName(dpy, types[t].resource_type);
        out.counts[name ? name : "?"] = static_cast<int>(types[t].count);
        if (name) XFree(name);
      }
      XFree(types);
    }
    XResQueryClientPixmapBytes(dpy, clients[i].resource_base, &out.pixmap_bytes);
  }
  XFree(clients);
  return out;
}

std::string Describe(const XResources& r) {
  std::string text;
  int total = 0;
  for (const auto& [name, count] : r.counts) total += count;
  text = std::to_string(total) + " (";
  for (const auto& [name, count] : r.counts) text += name + ":" + std::to_string(count) + " ";
  if (!r.counts.empty()) text.pop_back();
  return text + "), pixmaps " + std::to_string(r.pixmap_bytes) + " B";
}

struct Sample {
  int cycle;
  long rss_kib;
  int fds;
  XResources x;
  std::uint64_t quiet_allocations;  // during the cycle's quiet span
  int quiet_ticks;                  // 25 a second over that span
  bool mirrors;
};

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  InstallTeardownSignalHandlers();
  char tmpl[] = "/tmp/orvel-soak-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string work = tmpl, bin = work + "/bin", cwd = work + "/cwd";
  fs::create_directories(bin);
  fs::create_directories(cwd);

  Desktop desktop(work);
  desktop.ShowPattern();
  Display* dpy = desktop.dpy();
  const std::string exe = bin + "/orvel";
  fs::copy_file(o.program, exe);
  const Rect home{830, 500, 700, 420};
  std::ofstream(bin + "/Corvane.ini", std::ios::binary)
      << "[INFO2]\r\nScreenXPos=830\r\nScreenYPos=500\r\nScreenWidth=700\r\nScreenHeight=420\r\n";

  // The shared counter the preloaded library increments.
  const std::string counter_path = work + "/allocations";
  {
    const std::uint64_t zero = 0;
    std::ofstream(counter_path, std::ios::binary).write(reinterpret_cast<const char*>(&zero), sizeof zero);
  }
  const int counter_fd = open(counter_path.c_str(), O_RDONLY | O_CLOEXEC);
  const auto* counter = static_cast<const volatile std::uint64_t*>(
      mmap(nullptr, sizeof(std::uint64_t), PROT_READ, MAP_SHARED, counter_fd, 0));
  close(counter_fd);
  if (counter == MAP_FAILED) return 1;

  Child program({.argv = {exe},
                 .env = EnvironmentWith({"DISPLAY=" + desktop.display_name(),
                                         "LD_PRELOAD=" + o.alloc_counter,
                                         "ORVEL_ALLOC_COUNTER=" + counter_path}),
                 .cwd = cwd,
                 .log_path = work + "/program.log"});
  Window w = 0;
  WaitUntil(std::chrono::seconds(10), [&] {
    for (Window c : desktop.ClientsNamed("OrvelForm"))
      if (desktop.Viewable(c) && desktop.Extents(c)) w = c;
    return w != 0;
  });
  if (!w) {
    std::fprintf(stderr, "orvel_soak: the window did not come up (see %s)\n", work.c_str());
    return 1;
  }
  if (*counter == 0) {
    std::fprintf(stderr, "orvel_soak: the allocation counter never moved: is %s preloaded?\n",
                 o.alloc_counter.c_str());
    return 1;
  }

  // Each cycle: resize, minimise, restore, cover, uncover, back home, then a quiet span.
  const double unit = o.cycle_s / 30.0;
  auto at = [&](Clock::time_point start, double s) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(static_cast<long>(s * unit * 1000)));
  };
  std::vector<Sample> samples;
  const auto soak_start = Clock::now();
  bool alive = true;
  std::printf("cycle  rss_KiB  fds  quiet_allocs/ticks  mirrors  X resources\n");
  for (int cycle = 0; alive && SecondsSince(soak_start) + o.cycle_s <= o.seconds; ++cycle) {
    const auto start = Clock::now();
    at(start, 2);
    desktop.MoveResizeOuter(w, {640, 420, 900, 640});
    at(start, 6);
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XSync(dpy, False);
    at(start, 9);
    desktop.Activate(w);  // openbox restores an iconified window it is asked to activate
    at(start, 12);
    const Window over_capture = desktop.ShowPatternWindow({0, 0, 600, 200}, 1);
    const Window over_window = desktop.ShowPatternWindow({700, 400, 500, 300}, 2);
    at(start, 15);
    XDestroyWindow(dpy, over_capture);
    XDestroyWindow(dpy, over_window);
    XSync(dpy, False);
    at(start, 18);
    desktop.MoveResizeOuter(w, home);
    desktop.Activate(w);

    // Quiet from here: the program only ticks, 25 times a second, and raises once a second.
    at(start, 21);
    const std::uint64_t quiet_from = *counter;
    const auto quiet_start = Clock::now();
    at(start, 25);
    bool mirrors = false;
    if (const auto client = desktop.ClientRect(w)) {
      const Image picture = desktop.Grab(*client);
      // The button's place, bottom right at 96 dpi, is left out of the comparison.
      const Rect button{client->width - 157, client->height - 78, 121, 56};
      mirrors = CheckMirror(picture, {600, 200, {button}, 0}).empty();
    }
    at(start, 29);
    Sample s{cycle, StatusKiB(program.pid(), "VmRSS:"), OpenFds(program.pid()), ClientResources(dpy, w),
             *counter - quiet_from,
             static_cast<int>(std::chrono::duration<double>(Clock::now() - quiet_start).count() * 25),
             mirrors};
    samples.push_back(s);
    std::printf("%5d  %7ld  %3d  %12llu/%-5d  %7s  %s\n", cycle, s.rss_kib, s.fds,
                static_cast<unsigned long long>(s.quiet_allocations), s.quiet_ticks,
                s.mirrors ? "yes" : "NO", Describe(s.x).c_str());
    std::fflush(stdout);
    at(start, 30);
    alive = program.Running();
  }

  // The verdict, over the cycles after the warm-up.
  std::vector<Sample> settled;
  for (const Sample& s : samples)
    if ((s.cycle + 1) * o.cycle_s > o.warmup_s) settled.push_back(s);
  std::vector<std::string> problems;
  if (!alive) problems.push_back("the program ended during the soak");
  if (settled.size() < 2) problems.push_back("fewer than two cycles after the warm-up");
  long rss_min = 0, rss_max = 0;
  if (!settled.empty()) {
    rss_min = rss_max = settled.front().rss_kib;
    for (const Sample& s : settled) {
      rss_min = std::min(rss_min, s.rss_kib);
      rss_max = std::max(rss_max, s.rss_kib);
      if (s.fds != settled.front().fds)
        problems.push_back("cycle " + std::to_string(s.cycle) + ": " + std::to_string(s.fds) +
                           " fds, " + std::to_string(settled.front().fds) + " after the warm-up");
      if (!(s.x == settled.front().x))
        problems.push_back("cycle " + std::to_string(s.cycle) + ": X resources " + Describe(s.x) +
                           ", after the warm-up " + Describe(settled.front().x));
      // The tick itself allocates nothing. What the quiet spans show is the work that comes
      // at its own pace, measured at about one allocation a tick in all: the raise, once a
      // second (the window manager's name read afresh, its answer: about 10), the primary
      // display's monitors read twice a second (about 4 each), libxcb's buffers for the
      // events that come back. One allocation per tick would add 25 a second on top, so the
      // bound is one and a half per tick.
      if (s.quiet_allocations * 2 > static_cast<std::uint64_t>(s.quiet_ticks) * 3)
        problems.push_back("cycle " + std::to_string(s.cycle) + ": " +
                           std::to_string(s.quiet_allocations) + " heap allocations in " +
                           std::to_string(s.quiet_ticks) + " quiet ticks");
    }
    // Flat: resident memory may wobble by a page or two as the allocator reuses, not grow.
    if (rss_max - rss_min > 512)
      problems.push_back("resident memory moved by " + std::to_string(rss_max - rss_min) +
                         " KiB after the warm-up");
  }
  for (const Sample& s : samples)
    if (!s.mirrors) problems.push_back("cycle " + std::to_string(s.cycle) + ": the window did not mirror");

  program.KillGroup();
  desktop.Shutdown();
  std::printf("soak: %.0f s, %zu cycles (%zu after a %d s warm-up), resident %ld..%ld KiB\n",
              SecondsSince(soak_start), samples.size(), settled.size(), o.warmup_s, rss_min, rss_max);
  for (const std::string& p : problems) std::printf("FAIL: %s\n", p.c_str());
  std::printf("%s\n", problems.empty() ? "soak: everything held" : "soak: FAILED");
  if (problems.empty()) fs::remove_all(work);
  else std::printf("kept %s\n", work.c_str());
  return problems.empty() ? 0 : 1;
}
