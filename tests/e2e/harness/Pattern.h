// The known screen pattern, and the check that a picture is a nearest-pixel stretch of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Image.h"

namespace e2e {

// R = x & 255, G = y & 255, B = a hash of the whole (x, y) and the generation: a blend of
// neighbours (or any other colour) is almost never a pattern pixel, and the pixel names the
// source pixel it came from. Another generation shows the same gradients with other hashes.
uint32_t PatternColour(int x, int y, int generation = 0);
Image PatternImage(int width, int height, int generation = 0);

struct MirrorExpectation {
  int source_width = 0, source_height = 0;  // the capture rectangle's size
  std::vector<Rect> excluded;               // in picture coordinates (the button)
  int generation = 0;                       // of the pattern on the screen
  int origin_x = 0, origin_y = 0;           // its top-left corner on the screen
};

// Empty when `picture` is the capture rectangle stretched with nearest-pixel sampling onto the
// picture's size: every pixel a pattern pixel, source x a function of dest x alone (and y of y),
// both non-decreasing, within one source pixel of dest * source / dest size, and every source
// row and column present when enlarging. Otherwise what is wrong, with an example.
std::string CheckMirror(const Image& picture, const MirrorExpectation& expected);

// Share of the pixels inside `area` that are pattern pixels of the capture rectangle.
double PatternShare(const Image& picture, const Rect& area, int source_width, int source_height,
                    int generation = 0, int origin_x = 0, int origin_y = 0);

}  // namespace e2e
