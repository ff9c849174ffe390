// orvel_wl_click: a left click at a point of the layout through a virtual pointer
// (zwlr_virtual_pointer_manager_v1), which reaches native and XWayland windows alike on a
// seat that has no input devices of its own.
//   orvel_wl_click X Y LAYOUT_WIDTH LAYOUT_HEIGHT   (logical units)
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

std::uint32_t g_time_ms = 1;

void Frame(zwlr_virtual_pointer_v1* pointer, wl_display* display) {
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
  g_time_ms += 50;
  usleep(50 * 1000);  // apart in time, as a hand's press and release are
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: orvel_wl_click X Y LAYOUT_WIDTH LAYOUT_HEIGHT\n");
    return 2;
  }
  const auto arg = [&](int i) { return static_cast<std::uint32_t>(std::strtoul(argv[i], nullptr, 10)); };
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "orvel_wl_click: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!g_manager) {
    std::fprintf(stderr, "orvel_wl_click: the compositor offers no virtual pointer\n");
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, nullptr);
  zwlr_virtual_pointer_v1_motion_absolute(pointer, g_time_ms, arg(1), arg(2), arg(3), arg(4));
  Frame(pointer, display);
  zwlr_virtual_pointer_v1_button(pointer, g_time_ms, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  Frame(pointer, display);
  zwlr_virtual_pointer_v1_button(pointer, g_time_ms, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  Frame(pointer, display);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  zwlr_virtual_pointer_manager_v1_destroy(g_manager);  // every proxy freed: LeakSanitizer looks
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
