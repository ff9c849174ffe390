// Which key events a top-level window acts on: a key is the window's only once its press came
// there. A key already held when the focus came is another window's until it is let go: its
// presses are then the server's repeats, as when Return closed a message box on its press and
// is still held as the main window takes the focus.
#pragma once

#include <X11/Xlib.h>

#include <bitset>

namespace platform::x11 {

class KeyOwnership {
 public:
  // The keyboard as it was when the window got the focus: the KeymapNotify that follows each
  // FocusIn of a window that selects KeymapStateMask.
  void FocusCame(const XKeymapEvent& keymap) {
    for (unsigned code = 0; code < kKeys; ++code) {
      const bool down = (static_cast<unsigned char>(keymap.key_vector[code / 8]) >> (code % 8)) & 1U;
      if (!down) pressed_here_[code] = false;  // let go while the focus was elsewhere
      held_from_elsewhere_[code] = down && !pressed_here_[code];
    }
  }

  // Whether the window acts on this key event.
  bool Owns(const XKeyEvent& key) {
    const unsigned code = key.keycode % kKeys;
    if (held_from_elsewhere_[code]) {
      if (key.type == KeyRelease) held_from_elsewhere_[code] = false;
      return false;
    }
    pressed_here_[code] = key.type == KeyPress;
    return true;
  }

 private:
  static constexpr unsigned kKeys = 256;
  std::bitset<kKeys> pressed_here_, held_from_elsewhere_;
};

}  // namespace platform::x11
