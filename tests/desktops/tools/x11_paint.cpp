// orvel_x11_paint: an X11 window at the screen's origin (override-redirect, so no window
// manager moves it) that shows a new generation of the tests' pattern every ANIMATE_MS on a
// fixed schedule, as a video in the corner would; SIGUSR2 delays the schedule by 3/7 of an
// interval (a new phase). For desktops whose own screen is not the X server's (XWayland).
//   orvel_x11_paint WIDTH HEIGHT ANIMATE_MS
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "harness/Pattern.h"

namespace {

volatile std::sig_atomic_t g_shift_phase = 0;
void OnUsr2(int) { g_shift_phase = 1; }

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orvel_x11_paint WIDTH HEIGHT ANIMATE_MS\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), animate_ms = std::atoi(argv[3]);
  if (width <= 0 || height <= 0 || animate_ms <= 0) return 2;
  std::signal(SIGUSR2, OnUsr2);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "orvel_x11_paint: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window window = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect, &attributes);
  XStoreName(dpy, window, "orvel-paint");
  XMapRaised(dpy, window);
  GC gc = XCreateGC(dpy, window, 0, nullptr);
  // Each picture goes up whole in one copy: Xlib splits a large XPutImage into bands, and the
  // desktop may take a frame between two of them.
  const Pixmap back = XCreatePixmap(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    static_cast<unsigned>(DefaultDepth(dpy, screen)));
  std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height);
  XImage* image = XCreateImage(dpy, DefaultVisual(dpy, screen), static_cast<unsigned>(DefaultDepth(dpy, screen)),
                               ZPixmap, 0, reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, width * 4);
  int generation = 0;
  long due_ms = NowMs();
  for (;;) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = e2e::PatternColour(x, y, generation);
    XPutImage(dpy, back, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XCopyArea(dpy, back, window, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);
    XSync(dpy, False);
    ++generation;
    // On the schedule; a picture more than one interval late is dropped, never bunched.
    due_ms += animate_ms;
    if (g_shift_phase) {
      g_shift_phase = 0;
      due_ms += animate_ms * 3 / 7;
    }
    const long now_ms = NowMs();
    if (now_ms - due_ms >= animate_ms) due_ms = now_ms + animate_ms;
    while (NowMs() < due_ms) usleep(static_cast<useconds_t>((due_ms - NowMs()) * 1000));
  }
}
