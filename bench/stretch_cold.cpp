// What the X server's stretch of a busy tick costs by itself: pixman's nearest-pixel SRC
// composite from a screen-sized x8r8g8b8 image into a window's place in the same image, as
// Xvfb makes it for orvel, timed back to back (caches warm) and once every 40 ms (as a mirror
// runs: whatever else the machine did meanwhile has taken the caches), beside a plain copy of
// the capture rectangle. No X server: the figures are pixman's and the machine's.
//
// stretch_cold [CAPTURE_W CAPTURE_H CLIENT_W CLIENT_H SCREEN_W SCREEN_H]   (default workload)
#include <pixman.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Mean microseconds of one call of draw, n times, with pause_ns between calls (0: none).
template <typename Draw>
double Time(int n, long pause_ns, Draw draw) {
  double total = 0;
  for (int i = 0; i < n; ++i) {
    if (pause_ns > 0) {
      const timespec pause{0, pause_ns};
      nanosleep(&pause, nullptr);
    }
    const double start = Now();
    draw();
    total += Now() - start;
  }
  return total / n * 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int a[6] = {600, 200, 665, 354, 1280, 1024};
  if (argc == 7) {
    for (int i = 0; i < 6; ++i) a[i] = std::atoi(argv[i + 1]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: stretch_cold [CAPTURE_W CAPTURE_H CLIENT_W CLIENT_H SCREEN_W SCREEN_H]\n");
    return 2;
  }
  const int cw = a[0], ch = a[1], w = a[2], h = a[3], sw = a[4], sh = a[5];
  const int top = sh - h;  // the window below the capture rectangle, as in the benchmark
  if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0 || cw > sw || ch + h > sh) {
    std::fprintf(stderr, "stretch_cold: the capture and the window must fit the screen apart\n");
    return 2;
  }
  std::vector<std::uint32_t> screen(static_cast<std::size_t>(sw) * sh);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint32_t>(i * 2654435761u);
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, screen.data(), sw * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, screen.data(), sw * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_int_to_fixed(cw) / w, pixman_int_to_fixed(ch) / h);
  pixman_image_set_transform(source, &scale);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_t* plain = pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, screen.data(), sw * 4);

  const auto stretch = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, top, w, h);
  };
  const auto copy = [&] {
    pixman_image_composite32(PIXMAN_OP_SRC, plain, nullptr, target, 0, 0, 0, 0, 0, top, cw, ch);
  };
  constexpr long kTick = 40'000'000;
  const double warm = Time(500, 0, stretch), cold = Time(100, kTick, stretch);
  const double copy_warm = Time(500, 0, copy), copy_cold = Time(100, kTick, copy);
  std::printf("stretch %dx%d into %dx%d: %.1f us warm (%.2f ns a pixel), %.1f us every 40 ms (%.2f ns)\n",
              cw, ch, w, h, warm, warm * 1e3 / (w * h), cold, cold * 1e3 / (w * h));
  std::printf("copy %dx%d: %.1f us warm, %.1f us every 40 ms\n", cw, ch, copy_warm, copy_cold);
  pixman_image_unref(plain);
  pixman_image_unref(target);
  pixman_image_unref(source);
  return 0;
}
