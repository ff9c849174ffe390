// The memory floor: what any mirror of this kind must at least do each 40 ms. The capture
// rectangle's bytes are copied once (the X server writes them into shared memory), scaled
// nearest-pixel into a second shared image, and the window's bytes are written once
// (the server reads them from shared memory). No socket copies, no allocation per frame.
//
// memory_floor CAPTURE_W CAPTURE_H CLIENT_W CLIENT_H X Y
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct ShmImage {
  XShmSegmentInfo info{};
  XImage* image = nullptr;

  ShmImage(Display* dpy, int width, int height) {
    const int screen = DefaultScreen(dpy);
    image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                            nullptr, &info, width, height);
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                        IPC_CREAT | 0600);
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(dpy, &info);
    XSync(dpy, False);
    shmctl(info.shmid, IPC_RMID, nullptr);  // freed once both sides detach
  }
  std::uint32_t* Row(int y) const {
    return reinterpret_cast<std::uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: memory_floor CAPTURE_W CAPTURE_H CLIENT_W CLIENT_H X Y\n");
    return 2;
  }
  const int cap_w = std::atoi(argv[1]), cap_h = std::atoi(argv[2]);
  const int out_w = std::atoi(argv[3]), out_h = std::atoi(argv[4]);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy || !XShmQueryExtension(dpy) || DefaultDepth(dpy, DefaultScreen(dpy)) < 24) {
    std::fprintf(stderr, "memory_floor: needs a 24-bit display with MIT-SHM\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  const Window win = XCreateSimpleWindow(dpy, root, std::atoi(argv[5]), std::atoi(argv[6]), out_w,
                                         out_h, 0, 0, 0);
  XSizeHints hints{};
  hints.flags = USPosition | PMinSize | PMaxSize;
  hints.min_width = hints.max_width = out_w;
  hints.min_height = hints.max_height = out_h;
  XSetWMNormalHints(dpy, win, &hints);
  XStoreName(dpy, win, "memory_floor");
  Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win, &wm_delete, 1);
  XMapWindow(dpy, win);
  const GC gc = XCreateGC(dpy, win, 0, nullptr);

  ShmImage capture(dpy, cap_w, cap_h), out(dpy, out_w, out_h);
  std::vector<int> source_x(out_w);  // column map of the nearest-pixel stretch
  for (int x = 0; x < out_w; ++x) source_x[x] = static_cast<int>(static_cast<long long>(x) * cap_w / out_w);

  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
  itimerspec period{{0, 40'000'000}, {0, 40'000'000}};
  timerfd_settime(timer, 0, &period, nullptr);
  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {timer, POLLIN, 0}};
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == wm_delete) return 0;
    }
    poll(fds, 2, -1);
    std::uint64_t expirations = 0;
    // Ticks missed while busy are dropped: one frame however many fell due.
    if (read(timer, &expirations, sizeof expirations) != sizeof expirations) continue;
    // The reply is the round trip: the previous put is done before the out image is rewritten.
    XShmGetImage(dpy, root, capture.image, 0, 0, AllPlanes);
    for (int y = 0; y < out_h; ++y) {
      const std::uint32_t* src = capture.Row(static_cast<int>(static_cast<long long>(y) * cap_h / out_h));
      std::uint32_t* dst = out.Row(y);
      for (int x = 0; x < out_w; ++x) dst[x] = src[source_x[x]];
    }
    XShmPutImage(dpy, win, gc, out.image, 0, 0, 0, 0, out_w, out_h, False);
    XFlush(dpy);
  }
}
