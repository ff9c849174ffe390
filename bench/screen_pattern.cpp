// Paints a fixed pattern on the root window as its background and leaves it there after exit,
// so every mirror in a run copies the same pixels. Colours change with every pixel of a row.
// Parks the pointer where no program's window lies.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "screen_pattern: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
  const int depth = DefaultDepth(dpy, screen);
  if (depth < 24) {
    std::fprintf(stderr, "screen_pattern: needs a 24-bit screen, got %d bits\n", depth);
    return 1;
  }
  const Pixmap pixmap = XCreatePixmap(dpy, root, width, height, depth);
  const GC gc = XCreateGC(dpy, pixmap, 0, nullptr);
  constexpr int kStripRows = 64;
  std::vector<unsigned> pixels(static_cast<size_t>(width) * kStripRows);
  XImage* strip = XCreateImage(dpy, DefaultVisual(dpy, screen), depth, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, kStripRows, 32, 0);
  for (int top = 0; top < height; top += kStripRows) {
    for (int y = 0; y < kStripRows; ++y)
      for (int x = 0; x < width; ++x) {
        const int sy = top + y;
        const unsigned r = (x * 3) & 0xff, g = (sy * 5) & 0xff, b = ((x ^ sy) >> 2) & 0xff;
        pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | b;
      }
    XPutImage(dpy, pixmap, gc, strip, 0, 0, 0, top, width, kStripRows);
  }
  strip->data = nullptr;  // the vector owns the pixels
  XDestroyImage(strip);
  XSetWindowBackgroundPixmap(dpy, root, pixmap);
  XClearWindow(dpy, root);
  // The pointer to the bottom-right corner, over no program's window: Xvfb draws it in
  // software, so a window under it (orvel's covers the screen's centre, where Xvfb puts it,
  // xzoom's does not) would pay for the pointer being taken off and put back at every draw.
  XWarpPointer(dpy, None, root, 0, 0, 0, 0, width - 1, height - 1);
  // The pixmap must outlive this client; the server keeps it until it is reset.
  XSetCloseDownMode(dpy, RetainPermanent);
  XCloseDisplay(dpy);
  return 0;
}
