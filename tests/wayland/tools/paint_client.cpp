// orvel_wl_paint: a native Wayland window (xdg-shell, app_id "orvel-paint") that shows the
// tests' known pattern in the output's own pixels, so what a screen copy returns can be
// checked pixel by pixel. SIGUSR1 switches to the next generation of the pattern; each
// picture shown is announced on stdout as "shown GENERATION" once the compositor has it.
// With ANIMATE_MS, a new generation every ANIMATE_MS milliseconds (a screen that keeps moving),
// on a fixed schedule; SIGUSR2 then delays the schedule by 3/7 of ANIMATE_MS (a new phase).
//   orvel_wl_paint WIDTH HEIGHT [SCALE [GENERATION [ANIMATE_MS]]]   (size in logical units)
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include "harness/Pattern.h"
#include "xdg-shell-client-protocol.h"

namespace {

volatile std::sig_atomic_t g_next_generation = 0;
volatile std::sig_atomic_t g_shift_phase = 0;
void OnUsr1(int) { g_next_generation = 1; }
void OnUsr2(int) { g_shift_phase = 1; }

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// The state shared by main and the Wayland listeners, which get its address as their data pointer,
// so it must outlive every dispatch. Width and height are logical units; the buffer measures each
// of them times scale.
struct Painter {
  int width = 0, height = 0, scale = 1, generation = 0;
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xsurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  bool configured = false;
  bool closed = false;
};

void Die(const char* what) {
  std::fprintf(stderr, "orvel_wl_paint: %s\n", what);
  std::exit(1);
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* p = static_cast<Painter*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // A client may not bind a higher version than the one advertised, hence the smaller of that
    // and 4. wl_surface_set_buffer_scale in main needs version 3.
    p->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    p->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    p->wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

// A compositor may treat a client that leaves pings unanswered as hung.
void OnPing(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase = {OnPing};

void OnSurfaceConfigure(void* data, xdg_surface* s, std::uint32_t serial) {
  // The configure must be acknowledged before the commit that attaches the first buffer; the flag
  // then lets main go on to paint.
  xdg_surface_ack_configure(s, serial);
  static_cast<Painter*>(data)->configured = true;
}
const xdg_surface_listener kXdgSurface = {OnSurfaceConfigure};

void OnToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<Painter*>(data)->closed = true; }
void OnToplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void OnToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
// Bound at version 1, xdg_wm_base sends neither bounds nor capabilities; those handlers just fill
// the table.
const xdg_toplevel_listener kToplevel = {OnToplevelConfigure, OnToplevelClose, OnToplevelBounds,
                                         OnToplevelCapabilities};

void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
  // A frame callback fires once, so Paint requests a new one for every picture.
  wl_callback_destroy(callback);
  std::printf("shown %d\n", static_cast<Painter*>(data)->generation);
  // Stdout is fully buffered when it goes to a log file; without the flush a test polling that log
  // would not see the line in time.
  std::fflush(stdout);
}
const wl_callback_listener kFrameDone = {OnFrameDone};

// The pattern in buffer pixels: physical pixel (x, y) of the output shows PatternColour(x, y).
void Paint(Painter& p) {
  // For example, 320 x 120 logical units at scale 2 fill a 640 x 240 pixel buffer.
  const int w = p.width * p.scale, h = p.height * p.scale;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) p.pixels[static_cast<size_t>(y) * w + x] = e2e::PatternColour(x, y, p.generation);
  }
  wl_surface_attach(p.surface, p.buffer, 0, 0);
  // Damage is given in surface units, not buffer pixels, so the size is not multiplied by scale.
  wl_surface_damage(p.surface, 0, 0, p.width, p.height);
  // The callback request belongs to the next commit, so it has to come before it.
  wl_callback_add_listener(wl_surface_frame(p.surface), &kFrameDone, &p);
  wl_surface_commit(p.surface);
}

void MakeBuffer(Painter& p) {
  const int w = p.width * p.scale, h = p.height * p.scale;
  // Four bytes a pixel, rows without padding: 640 x 240 takes 614400 bytes. Paint's indexing
  // relies on the same row length.
  const size_t size = static_cast<size_t>(w) * h * 4;
  const int fd = memfd_create("orvel-paint", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) Die("no shared memory");
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) Die("cannot map shared memory");
  wl_shm_pool* pool = wl_shm_create_pool(p.shm, fd, static_cast<std::int32_t>(size));
  p.buffer = wl_shm_pool_create_buffer(pool, 0, w, h, w * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so both
  // handles can go while pixels stays writable.
  wl_shm_pool_destroy(pool);
  close(fd);
  p.pixels = static_cast<std::uint32_t*>(data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: orvel_wl_paint WIDTH HEIGHT [SCALE [GENERATION]]");
  Painter p;
  p.width = std::atoi(argv[1]);
  p.height = std::atoi(argv[2]);
  p.scale = argc > 3 ? std::atoi(argv[3]) : 1;
  p.generation = argc > 4 ? std::atoi(argv[4]) : 0;
  const int animate_ms = argc > 5 ? std::atoi(argv[5]) : 0;
  if (p.width <= 0 || p.height <= 0 || p.scale <= 0) Die("sizes must be positive");
  std::signal(SIGUSR1, OnUsr1);
  std::signal(SIGUSR2, OnUsr2);

  p.display = wl_display_connect(nullptr);
  if (!p.display) Die("no Wayland display");
  wl_registry* registry = wl_display_get_registry(p.display);
  wl_registry_add_listener(registry, &kRegistry, &p);
  wl_display_roundtrip(p.display);
  if (!p.compositor || !p.shm || !p.wm_base) Die("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  xdg_wm_base_add_listener(p.wm_base, &kWmBase, &p);

  p.surface = wl_compositor_create_surface(p.compositor);
  p.xsurface = xdg_wm_base_get_xdg_surface(p.wm_base, p.surface);
  xdg_surface_add_listener(p.xsurface, &kXdgSurface, &p);
  p.toplevel = xdg_surface_get_toplevel(p.xsurface);
  xdg_toplevel_add_listener(p.toplevel, &kToplevel, &p);
  xdg_toplevel_set_app_id(p.toplevel, "orvel-paint");
  xdg_toplevel_set_title(p.toplevel, "orvel-paint");
  // A fixed size, so the window manager floats it at exactly this size.
  xdg_toplevel_set_min_size(p.toplevel, p.width, p.height);
  xdg_toplevel_set_max_size(p.toplevel, p.width, p.height);
  wl_surface_set_buffer_scale(p.surface, p.scale);
  wl_surface_commit(p.surface);
  while (!p.configured) {
    if (wl_display_dispatch(p.display) < 0) Die("lost the compositor before the first configure");
  }
  MakeBuffer(p);
  Paint(p);

  const int fd = wl_display_get_fd(p.display);
  long due_ms = NowMs() + animate_ms;
  while (!p.closed) {
    const long now_ms = NowMs();
    if (animate_ms > 0 && g_shift_phase) {
      g_shift_phase = 0;
      due_ms += animate_ms * 3 / 7;
    }
    if (animate_ms > 0 && now_ms >= due_ms) {
      // On the schedule; a picture more than one interval late is dropped, never bunched.
      due_ms = now_ms - due_ms >= animate_ms ? now_ms + animate_ms : due_ms + animate_ms;
      g_next_generation = 1;
    }
    if (g_next_generation) {
      g_next_generation = 0;
      ++p.generation;
      Paint(p);
    }
    while (wl_display_prepare_read(p.display) != 0) wl_display_dispatch_pending(p.display);
    wl_display_flush(p.display);
    pollfd pfd{fd, POLLIN, 0};
    // Short, so a signal is seen soon; to the millisecond, so each picture is on time.
    const long until_due_ms = animate_ms > 0 ? due_ms - NowMs() : 5;
    const int ready = poll(&pfd, 1, static_cast<int>(std::clamp(until_due_ms, 0L, 5L)));
    if (ready > 0) {
      if (wl_display_read_events(p.display) < 0) break;
    } else {
      wl_display_cancel_read(p.display);
      if (ready < 0 && errno != EINTR) break;
    }
    if (wl_display_dispatch_pending(p.display) < 0) break;
  }
  return 0;
}
