// orvel_frame_reader: counts the pictures a window shows, by reading its pixels from outside.
// The screen shows the tests' pattern (harness/Pattern.h), a new generation every few tens of
// milliseconds; the window mirrors it. Every 2 ms the reader takes a strip of the window's
// first row through the X server and names the generation it shows (each pixel names its
// source pixel, and only one generation gives all of them their colour). It prints one line:
//   pictures=N seconds=S per_s=R first=G0 last=G1 missed=M
// N distinct generations seen over S seconds, the first and last of them, and how many
// generations between those two were never seen.
//   orvel_frame_reader --name TITLE --seconds S [--warmup-ms MS] [--timeout-ms MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "harness/Pattern.h"

namespace {

constexpr int kStrip = 48;          // pixels of the first row read each look
constexpr int kSampleEveryUs = 2000;
constexpr int kNoGuess = -1;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "orvel_frame_reader: %s\n", why.c_str());
  std::exit(2);
}

Window FindByName(Display* dpy, Window w, const char* name) {
  char* found = nullptr;
  if (XFetchName(dpy, w, &found) && found) {
    const bool same = std::strcmp(found, name) == 0;
    XFree(found);
    if (same) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return None;
  Window hit = None;
  for (unsigned i = 0; i < n && hit == None; ++i) hit = FindByName(dpy, children[i], name);
  if (children) XFree(children);
  return hit;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window unmapped mid-look

// The generation every pixel of the strip shows, near `guess` first; nullopt when the strip
// is no single generation of the pattern (not drawn yet, or something else over it).
std::optional<int> GenerationOf(XImage* strip, int guess) {
  std::uint32_t px[kStrip];
  for (int x = 0; x < kStrip; ++x) px[x] = static_cast<std::uint32_t>(XGetPixel(strip, x, 0)) & 0xFFFFFF;
  const auto fits = [&](int g) {
    for (int x = 0; x < kStrip; ++x) {
      const int sx = static_cast<int>(px[x] >> 16), sy = static_cast<int>((px[x] >> 8) & 0xFF);
      if ((e2e::PatternColour(sx, sy, g) & 0xFFFFFF) != px[x]) return false;
    }
    return true;
  };
  if (guess != kNoGuess) {
    for (int g = guess; g < guess + 400; ++g)
      if (fits(g)) return g;
  }
  for (int g = 0; g < 200000; ++g)
    if (fits(g)) return g;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  double seconds = 5, warmup_ms = 500, timeout_ms = 20000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--name") name = argv[i + 1];
    else if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (flag == "--warmup-ms") warmup_ms = std::atof(argv[i + 1]);
    else if (flag == "--timeout-ms") timeout_ms = std::atof(argv[i + 1]);
    else Fail("unknown option " + flag);
  }
  if (name.empty() || seconds <= 0) Fail("usage: orvel_frame_reader --name TITLE --seconds S");
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) Fail("cannot open the display");
  XSetErrorHandler(IgnoreErrors);

  const double give_up = Now() + timeout_ms / 1000;
  Window window = None;
  int guess = kNoGuess;
  // The window, then its first picture of the pattern.
  for (;;) {
    if (Now() > give_up) Fail("no window named " + name + " showing the pattern");
    if (window == None) window = FindByName(dpy, DefaultRootWindow(dpy), name.c_str());
    if (window != None) {
      if (XImage* strip = XGetImage(dpy, window, 0, 0, kStrip, 1, AllPlanes, ZPixmap)) {
        const auto g = GenerationOf(strip, guess);
        XDestroyImage(strip);
        if (g) {
          guess = *g;
          break;
        }
      }
    }
    usleep(20000);
  }

  std::set<int> seen;
  const double start = Now() + warmup_ms / 1000, end = start + seconds;
  double next = Now();
  for (;;) {
    const double now = Now();
    if (now >= end) break;
    if (XImage* strip = XGetImage(dpy, window, 0, 0, kStrip, 1, AllPlanes, ZPixmap)) {
      const auto g = GenerationOf(strip, guess > 0 ? guess - 1 : 0);
      XDestroyImage(strip);
      if (g) {
        guess = *g;
        if (now >= start) seen.insert(*g);
      }
    }
    next += kSampleEveryUs / 1e6;
    const double wait = next - Now();
    if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
    else next = Now();
  }
  XCloseDisplay(dpy);
  if (seen.empty()) Fail("the window showed no picture of the pattern while it was read");
  const int first = *seen.begin(), last = *seen.rbegin();
  const int missed = (last - first + 1) - static_cast<int>(seen.size());
  std::printf("pictures=%zu seconds=%.2f per_s=%.2f first=%d last=%d missed=%d\n", seen.size(),
              seconds, seen.size() / seconds, first, last, missed);
  return 0;
}
