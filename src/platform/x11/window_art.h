// Pictures the layer draws in code: the window icon and the error box's mark.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::x11 {

// size x size pixels, row by row, each 0xAARRGGBB with straight (not premultiplied) alpha.
using ArgbImage = std::vector<std::uint32_t>;

// A screen whose top-left corner is shown again, enlarged: the program's own picture.
ArgbImage AppIcon(int size);

// A red disc with a white cross, as an error box carries.
ArgbImage ErrorMark(int size);

// The same pixels with their colour multiplied by alpha, as Render's ARGB32 format wants.
ArgbImage Premultiplied(const ArgbImage& image);

}  // namespace platform::x11
