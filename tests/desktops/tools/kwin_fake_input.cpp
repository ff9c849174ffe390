// orvel_kwin_input: a person's pointer and keys on KWin, through org_kde_kwin_fake_input, which
// KWin offers only to an executable named by a .desktop file's X-KDE-Wayland-Interfaces.
//   orvel_kwin_input move X Y      the pointer to a point of the layout (logical units)
//   orvel_kwin_input click X Y     there, then a left click
//   orvel_kwin_input key CODE      a key (evdev code, e.g. 28 for Return) pressed and released
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* g_input = nullptr;

void OnGlobal(void*, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
    g_input = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
  }
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void Settle(wl_display* display) {
  wl_display_roundtrip(display);
  usleep(50 * 1000);  // apart in time, as a hand's press and release are
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  const bool pointer = (verb == "move" || verb == "click") && argc == 4;
  if (!pointer && !(verb == "key" && argc == 3)) {
    std::fprintf(stderr, "usage: orvel_kwin_input move|click X Y | key CODE\n");
    return 2;
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "orvel_kwin_input: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (!g_input) {
    std::fprintf(stderr, "orvel_kwin_input: KWin offers no fake input (version 4) to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(g_input, "Orvel tests", "drive the desktop in a test");
  if (pointer) {
    org_kde_kwin_fake_input_pointer_motion_absolute(g_input, wl_fixed_from_int(std::atoi(argv[2])),
                                                    wl_fixed_from_int(std::atoi(argv[3])));
    Settle(display);
    if (verb == "click") {
      org_kde_kwin_fake_input_button(g_input, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      Settle(display);
      org_kde_kwin_fake_input_button(g_input, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      Settle(display);
    }
  } else {
    const auto code = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_PRESSED);
    Settle(display);
    org_kde_kwin_fake_input_keyboard_key(g_input, code, WL_KEYBOARD_KEY_STATE_RELEASED);
    Settle(display);
  }
  const int failed = wl_display_get_error(display);
  org_kde_kwin_fake_input_destroy(g_input);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (failed) std::fprintf(stderr, "orvel_kwin_input: the compositor ended the connection\n");
  return failed ? 1 : 0;
}
