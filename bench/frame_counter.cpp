// Starts a program, finds its window by name and watches it through DAMAGE from outside:
// the time to the first frame that shows the screen's pattern, then over a fixed span the
// frames drawn and the CPU of the program's process tree, the X server and the window manager,
// and at the end the peak memory of every process in the tree.
//
// frame_counter [options] -- PROGRAM ARGS... [ '|' PROGRAM ARGS... ]
//   --name TITLE        the window's WM_NAME or _NET_WM_NAME
//   --server-pid PID    the X server;  --wm-pid PID  the window manager
//   --seconds S         span measured (10);  --warmup-ms MS  after the first frame (1000)
//   --timeout-ms MS     for the window and its first frame (20000)
//   --gap-ms MS         damage closer together than this is one frame (10)
//   --move-to X,Y       after the first frame, move the window there (for programs that
//                       cannot place themselves)
//   --gaps              also print every gap between frames, in ms
//   --min-cover F       a frame must cover this share of the window (0.5; the partial screen
//                       takes any drawing)
//   --probe             only print the window's client size once it is mapped
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "proc_tree.h"

namespace {

using bench::MonotonicSeconds;

struct Options {
  std::string name;
  pid_t server_pid = 0, wm_pid = 0;
  double seconds = 10, warmup_ms = 1000, timeout_ms = 20000;
  double gap_ms = 10;  // damage closer together than this belongs to one frame
  double min_cover = 0.5;
  bool probe = false, gaps = false;
  int move_x = -1, move_y = -1;
  std::vector<std::vector<char*>> commands;  // a pipeline
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "frame_counter: %s\n", what);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const char* flag) -> const char* {
    if (i + 1 >= argc) Fail((std::string("missing value for ") + flag).c_str());
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") break;
    if (a == "--name") o.name = value("--name");
    else if (a == "--server-pid") o.server_pid = std::atoi(value("--server-pid"));
    else if (a == "--wm-pid") o.wm_pid = std::atoi(value("--wm-pid"));
    else if (a == "--seconds") o.seconds = std::atof(value("--seconds"));
    else if (a == "--warmup-ms") o.warmup_ms = std::atof(value("--warmup-ms"));
    else if (a == "--timeout-ms") o.timeout_ms = std::atof(value("--timeout-ms"));
    else if (a == "--gap-ms") o.gap_ms = std::atof(value("--gap-ms"));
    else if (a == "--min-cover") o.min_cover = std::atof(value("--min-cover"));
    else if (a == "--probe") o.probe = true;
    else if (a == "--gaps") o.gaps = true;
    else if (a == "--move-to") std::sscanf(value("--move-to"), "%d,%d", &o.move_x, &o.move_y);
    else Fail(("unknown option " + a).c_str());
  }
  o.commands.emplace_back();
  for (++i; i < argc; ++i) {
    if (std::strcmp(argv[i], "|") == 0) {
      o.commands.back().push_back(nullptr);
      o.commands.emplace_back();
    } else {
      o.commands.back().push_back(argv[i]);
    }
  }
  o.commands.back().push_back(nullptr);
  if (o.name.empty() || o.commands.front().size() < 2) Fail("need --name and a program");
  return o;
}

void StartPipeline(const Options& o) {
  int input = -1;
  for (size_t k = 0; k < o.commands.size(); ++k) {
    int pipe_fds[2] = {-1, -1};
    const bool last = k + 1 == o.commands.size();
    if (!last && pipe(pipe_fds) != 0) Fail("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
      if (input >= 0) dup2(input, 0), close(input);
      if (!last) dup2(pipe_fds[1], 1), close(pipe_fds[0]), close(pipe_fds[1]);
      execvp(o.commands[k][0], o.commands[k].data());
      std::perror(o.commands[k][0]);
      _exit(127);
    }
    if (input >= 0) close(input);
    if (!last) close(pipe_fds[1]);
    input = pipe_fds[0];
  }
}

// Ends every descendant, politely first; as the subreaper we also collect daemons (wineserver).
void StopTree() {
  for (const auto& p : bench::Descendants(getpid())) kill(p.pid, SIGTERM);
  const double end = MonotonicSeconds() + 3;
  while (MonotonicSeconds() < end) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (bench::Descendants(getpid()).empty()) return;
    usleep(20000);
  }
  for (const auto& p : bench::Descendants(getpid())) kill(p.pid, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

std::string NameOf(Display* dpy, Window w) {
  std::string name;
  char* plain = nullptr;
  if (XFetchName(dpy, w, &plain) && plain) name = plain;
  if (plain) XFree(plain);
  if (!name.empty()) return name;
  const Atom net_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, net_name, 0, 256, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success && data) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return name;
}

Window FindViewable(Display* dpy, Window under, const std::string& name) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, under, &root_ret, &parent_ret, &children, &count)) return 0;
  Window found = 0;
  for (unsigned k = 0; k < count && !found; ++k) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, children[k], &a) || a.map_state != IsViewable) continue;
    if (NameOf(dpy, children[k]) == name) found = children[k];
    else found = FindViewable(dpy, children[k], name);
  }
  if (children) XFree(children);
  return found;
}

// Any window with that name, mapped or not, and its map state; for the message when none is
// viewable.
Window FindNamed(Display* dpy, Window under, const std::string& name, int& map_state) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, under, &root_ret, &parent_ret, &children, &count)) return 0;
  Window found = 0;
  for (unsigned k = 0; k < count && !found; ++k) {
    XWindowAttributes a;
    if (NameOf(dpy, children[k]) == name && XGetWindowAttributes(dpy, children[k], &a)) {
      found = children[k];
      map_state = a.map_state;
    } else {
      found = FindNamed(dpy, children[k], name, map_state);
    }
  }
  if (children) XFree(children);
  return found;
}

// A cleared window is one colour; the stretched pattern has many in every row.
bool ShowsPattern(Display* dpy, Window w, int width, int height) {
  XImage* row = XGetImage(dpy, w, 0, height / 4, width, 1, AllPlanes, ZPixmap);
  if (!row) return false;
  std::set<unsigned long> colours;
  for (int x = 0; x < width; ++x) colours.insert(XGetPixel(row, x, 0));
  XDestroyImage(row);
  return colours.size() >= 16;
}

struct Frames {
  double gap_s = 0, min_area = 0;
  double burst_start = -1, last_event = -1, burst_area = 0;
  std::vector<double> starts;  // start of each burst that covered enough of the window
  int partial = 0;             // bursts that covered less

  void Close() {
    if (burst_start < 0) return;
    if (burst_area >= min_area) starts.push_back(burst_start);
    else ++partial;
    burst_start = -1;
  }
  // Returns true when this event began a new burst.
  bool Add(double t, double area) {
    const bool fresh = burst_start < 0 || t - last_event > gap_s;
    if (fresh) {
      Close();
      burst_start = t;
      burst_area = 0;
    }
    burst_area += area;
    last_event = t;
    return fresh;
  }
};

// When the X server sent the event: its timestamps are CLOCK_MONOTONIC milliseconds, so they
// stay right while we were busy reading /proc; a foreign clock falls back to when we read it.
double EventTime(double received_s, Time server_ms) {
  const auto lag_ms = static_cast<std::uint32_t>(
      static_cast<std::uint32_t>(std::llround(received_s * 1000)) - static_cast<std::uint32_t>(server_ms));
  return lag_ms < 1000 ? received_s - lag_ms / 1000.0 : received_s;
}

long long OwnNs(pid_t pid) {
  bench::ProcSample s;
  return pid > 0 && bench::ReadProc(pid, s) ? s.own_ns : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  signal(SIGPIPE, SIG_IGN);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) Fail("cannot open the display");
  int damage_event, damage_error;
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) Fail("no DAMAGE extension");
  XSetErrorHandler(IgnoreXErrors);

  const double t0 = MonotonicSeconds();
  StartPipeline(o);
  const double deadline = t0 + o.timeout_ms / 1000;

  Window win = 0;
  while (!(win = FindViewable(dpy, DefaultRootWindow(dpy), o.name))) {
    if (MonotonicSeconds() > deadline) {
      int map_state = -1;
      const bool exists = FindNamed(dpy, DefaultRootWindow(dpy), o.name, map_state) != 0;
      StopTree();
      Fail(("no viewable window named " + o.name +
            (exists ? " (one exists, map state " + std::to_string(map_state) + ")"
                    : " (none at all)")).c_str());
    }
    usleep(2000);
  }
  const double t_window = MonotonicSeconds();
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, win, &attrs);
  int at_x = 0, at_y = 0;
  Window child;
  XTranslateCoordinates(dpy, win, attrs.root, 0, 0, &at_x, &at_y, &child);
  if (o.probe) {
    std::printf("window=0x%lx client=%dx%d at=%d,%d\n", win, attrs.width, attrs.height, at_x, at_y);
    StopTree();
    return 0;
  }

  XDamageCreate(dpy, win, XDamageReportRawRectangles);
  XSync(dpy, False);
  Frames frames;
  frames.gap_s = o.gap_ms / 1000;
  frames.min_area = o.min_cover * attrs.width * attrs.height;
  double t_first = ShowsPattern(dpy, win, attrs.width, attrs.height) ? MonotonicSeconds() : -1;

  double t_start = -1, t_end = -1;
  bool moved = false;
  long long tree0 = 0, server0 = 0, wm0 = 0, tree1 = 0, server1 = 0, wm1 = 0;
  std::vector<bench::ProcSample> at_start, at_end;
  const int fd = ConnectionNumber(dpy);
  for (;;) {
    const double now = MonotonicSeconds();
    if (t_first < 0 && now > deadline) break;
    if (t_first >= 0 && o.move_x >= 0 && !moved) {
      XMoveWindow(dpy, win, o.move_x, o.move_y);
      XFlush(dpy);
      moved = true;
    }
    if (t_first >= 0 && t_start < 0 && now >= t_first + o.warmup_ms / 1000) {
      t_start = now;
      tree0 = bench::TreeNs(getpid());
      at_start = bench::Descendants(getpid());
      server0 = OwnNs(o.server_pid);
      wm0 = OwnNs(o.wm_pid);
    }
    if (t_start >= 0 && now >= t_start + o.seconds) {
      t_end = now;
      tree1 = bench::TreeNs(getpid());
      server1 = OwnNs(o.server_pid);
      wm1 = OwnNs(o.wm_pid);
      at_end = bench::Descendants(getpid());
      XTranslateCoordinates(dpy, win, attrs.root, 0, 0, &at_x, &at_y, &child);
      break;
    }
    // Sleep until the X server has something for us or the next step of the run is due.
    double due = t_first < 0 ? deadline : t_start < 0 ? t_first + o.warmup_ms / 1000
                                                      : t_start + o.seconds;
    pollfd p{fd, POLLIN, 0};
    if (!XPending(dpy)) poll(&p, 1, std::clamp(static_cast<int>((due - now) * 1000) + 1, 1, 200));
    const double t = MonotonicSeconds();
    bool damaged = false;
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type != damage_event + XDamageNotify) continue;
      const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
      frames.Add(EventTime(t, d.timestamp), static_cast<double>(d.area.width) * d.area.height);
      damaged = true;
    }
    // Looked at after any drawing, not only a new burst: the plain background and the first
    // picture can come within one burst, and a still screen draws nothing after them.
    if (damaged && t_first < 0 && ShowsPattern(dpy, win, attrs.width, attrs.height)) t_first = t;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  frames.Close();
  StopTree();
  if (t_first < 0) Fail(("the window never showed the screen's pattern: " + o.name).c_str());

  // Frames that began inside the measured span, and the spacing between them.
  std::vector<double> in_span;
  for (double s : frames.starts)
    if (s >= t_start && s < t_end) in_span.push_back(s);
  double min_gap = 0, max_gap = 0, sum = 0, sum_sq = 0;
  int bunched = 0, late = 0;
  for (size_t k = 1; k < in_span.size(); ++k) {
    const double g = (in_span[k] - in_span[k - 1]) * 1000;
    min_gap = k == 1 ? g : std::min(min_gap, g);
    max_gap = std::max(max_gap, g);
    sum += g, sum_sq += g * g;
    bunched += g < 20;
    late += g > 60;
  }
  const double n = in_span.size() > 1 ? static_cast<double>(in_span.size() - 1) : 1;
  const double span = t_end - t_start, ns_to_ms = 1e-6;
  long long hwm_sum = 0, hwm_max = 0;
  for (const auto& p : at_end) hwm_sum += p.hwm_kib, hwm_max = std::max(hwm_max, p.hwm_kib);

  std::printf(
      "result client=%dx%d at=%d,%d window_ms=%.1f first_frame_ms=%.1f seconds=%.2f frames=%zu fps=%.2f "
      "gap_min_ms=%.1f gap_max_ms=%.1f gap_sd_ms=%.2f bunched=%d late=%d partial=%d "
      "prog_cpu_ms_s=%.2f x_cpu_ms_s=%.2f wm_cpu_ms_s=%.2f procs=%zu hwm_sum_kib=%lld "
      "hwm_max_kib=%lld\n",
      attrs.width, attrs.height, at_x, at_y, (t_window - t0) * 1000, (t_first - t0) * 1000, span,
      in_span.size(), in_span.size() / span, min_gap, max_gap,
      std::sqrt(std::max(0.0, sum_sq / n - (sum / n) * (sum / n))), bunched, late,
      frames.partial, (tree1 - tree0) * ns_to_ms / span, (server1 - server0) * ns_to_ms / span,
      (wm1 - wm0) * ns_to_ms / span, at_end.size(), hwm_sum, hwm_max);
  for (const auto& p : at_end) {
    long long before = 0;
    for (const auto& q : at_start)
      if (q.pid == p.pid) before = q.own_ns + q.child_ns;
    std::printf("proc pid=%d name=%s cpu_ms_s=%.2f hwm_kib=%lld\n", p.pid, p.name.c_str(),
                (p.own_ns + p.child_ns - before) * ns_to_ms / span, p.hwm_kib);
  }
  if (o.gaps) {
    std::printf("gaps");
    for (size_t k = 1; k < in_span.size(); ++k) std::printf(" %.1f", (in_span[k] - in_span[k - 1]) * 1000);
    std::printf("\n");
  }
  XCloseDisplay(dpy);
  return 0;
}
