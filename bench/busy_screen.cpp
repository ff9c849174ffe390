// Keeps the capture rectangle busy: every 40 ms it draws over the whole of it, straight on the
// root window, each time another of four pictures that differ from the last at every pixel,
// as a video playing there would. Windows on the root are clipped out, so the mirror's own
// window is never drawn over.
//
// With --spot, the partial screen: only a 60 x 20 spot in the middle of the capture rectangle
// changes, every 40 ms (a clock, a cursor, a line of a terminal); the rest stays still.
//
// busy_screen WIDTH HEIGHT [--spot]                      runs until it is ended
// busy_screen WIDTH HEIGHT [--spot] --measure SECONDS --server-pid PID
//   draws alone for 1 s, then for SECONDS, and prints the X server's CPU for that span and its
//   own ("busy alone"): what every busy (or partial) row has subtracted.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "proc_tree.h"

namespace {

constexpr int kPictures = 4;
constexpr int kSpotWidth = 60, kSpotHeight = 20;
constexpr long kPeriodNs = 40'000'000;

volatile sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

long long OwnNs(pid_t pid) {
  bench::ProcSample s;
  return bench::ReadProc(pid, s) ? s.own_ns : 0;
}

// The bench's screen pattern with every channel moved on by a quarter turn per picture.
Pixmap Picture(Display* dpy, Window root, int width, int height, int k) {
  const int screen = DefaultScreen(dpy), depth = DefaultDepth(dpy, screen);
  const Pixmap pixmap = XCreatePixmap(dpy, root, width, height, depth);
  const GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  std::vector<unsigned> row(static_cast<size_t>(width));
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), depth, ZPixmap, 0,
                               reinterpret_cast<char*>(row.data()), width, 1, 32, 0);
  const unsigned turn = 64u * k;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned r = (x * 3 + turn) & 0xff, g = (y * 5 + turn) & 0xff,
                     b = (((x ^ y) >> 2) + turn) & 0xff;
      row[static_cast<size_t>(x)] = (r << 16) | (g << 8) | b;
    }
    XPutImage(dpy, pixmap, gc, image, 0, 0, 0, y, width, 1);
  }
  image->data = nullptr;  // the vector owns the pixels
  XDestroyImage(image);
  XFreeGC(dpy, gc);
  return pixmap;
}

void AddNs(timespec& t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1'000'000'000) t.tv_nsec -= 1'000'000'000, ++t.tv_sec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: busy_screen WIDTH HEIGHT [--spot] [--measure SECONDS --server-pid PID]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  double measure_s = 0;
  pid_t server = 0;
  bool spot = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--spot") == 0) spot = true;
    else if (std::strcmp(argv[i], "--measure") == 0 && i + 1 < argc) measure_s = std::atof(argv[++i]);
    else if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) server = std::atoi(argv[++i]);
  }
  // What is drawn each time: the whole rectangle, or the spot in its middle.
  const int draw_w = spot ? std::min(kSpotWidth, width) : width;
  const int draw_h = spot ? std::min(kSpotHeight, height) : height;
  const int draw_x = (width - draw_w) / 2, draw_y = (height - draw_h) / 2;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || width <= 0 || height <= 0 || DefaultDepth(dpy, DefaultScreen(dpy)) < 24) {
    std::fprintf(stderr, "busy_screen: needs a 24-bit display and a size\n");
    return 1;
  }
  signal(SIGTERM, Stop);
  signal(SIGINT, Stop);
  const Window root = DefaultRootWindow(dpy);
  Pixmap pictures[kPictures];
  for (int k = 0; k < kPictures; ++k) pictures[k] = Picture(dpy, root, width, height, k + 1);
  const GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSync(dpy, False);

  const double start = bench::MonotonicSeconds();
  double t_begin = -1;
  long long server0 = 0, self0 = 0;
  timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  for (long frame = 0; !g_stop; ++frame) {
    XCopyArea(dpy, pictures[frame % kPictures], root, gc, draw_x, draw_y, draw_w, draw_h, draw_x,
              draw_y);
    XSync(dpy, False);
    const double now = bench::MonotonicSeconds();
    if (measure_s > 0 && t_begin < 0 && now >= start + 1) {
      t_begin = now;
      server0 = OwnNs(server);
      self0 = OwnNs(getpid());
    }
    if (t_begin >= 0 && now >= t_begin + measure_s) {
      const double span = now - t_begin;
      std::printf("result x_cpu_ms_s=%.2f prog_cpu_ms_s=%.2f seconds=%.2f\n",
                  (OwnNs(server) - server0) * 1e-6 / span, (OwnNs(getpid()) - self0) * 1e-6 / span,
                  span);
      break;
    }
    AddNs(due, kPeriodNs);
    timespec now_ts;
    clock_gettime(CLOCK_MONOTONIC, &now_ts);
    if (due.tv_sec < now_ts.tv_sec || (due.tv_sec == now_ts.tv_sec && due.tv_nsec < now_ts.tv_nsec))
      due = now_ts;  // a late frame is not caught up
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0 && !g_stop) {
    }
  }
  for (Pixmap p : pictures) XFreePixmap(dpy, p);
  XFreeGC(dpy, gc);
  XCloseDisplay(dpy);
  return 0;
}
