// Which key events a window acts on: a key held when the focus came is another window's until
// it is let go; a key pressed here stays the window's across a change of focus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/window_keys.h"

using platform::x11::KeyOwnership;

namespace {

constexpr unsigned kReturn = 36;

// One step: the focus came with Return held ('F') or not ('f'); Return went down ('d') or up
// ('u'), and whether the window acts on it.
struct Step {
  char what;
  bool acts = false;
};

std::string StepsActedOnWrongly(KeyOwnership& keys, const std::vector<Step>& steps) {
  std::string wrong;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.what == 'F' || s.what == 'f') {
      XKeymapEvent keymap{};
      keymap.type = KeymapNotify;
      if (s.what == 'F') keymap.key_vector[kReturn / 8] = static_cast<char>(1 << (kReturn % 8));
      keys.FocusCame(keymap);
      continue;
    }
    XKeyEvent key{};
    key.type = s.what == 'd' ? KeyPress : KeyRelease;
    key.keycode = kReturn;
    if (keys.Owns(key) != s.acts) wrong += " step " + std::to_string(i);
  }
  return wrong;
}

TEST(KeyOwnership, AKeyIsTheWindowsOnlyOncePressedThere) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"pressed here", {{'f'}, {'d', true}, {'u', true}, {'d', true}}},
      {"held as the focus came: its repeats and release are not the window's, the next press is",
       {{'F'}, {'d'}, {'d'}, {'u'}, {'d', true}, {'u', true}}},
      {"pressed here, held across a change of focus", {{'f'}, {'d', true}, {'F'}, {'u', true}}},
      {"pressed here, let go elsewhere, held again as the focus came back",
       {{'f'}, {'d', true}, {'f'}, {'F'}, {'d'}, {'u'}}},
      {"no focus event seen yet", {{'d', true}, {'u', true}}},
  };
  for (const auto& c : cases) {
    KeyOwnership keys;
    EXPECT_EQ(StepsActedOnWrongly(keys, c.steps), "") << c.name;
  }
}

}  // namespace
