// Fonts and the few drawing calls the layer's own widgets need, over Xft and Render.
#pragma once

#include <X11/Xft/Xft.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"

namespace platform::x11 {

// 0xRRGGBB of a system colour, as a Windows 10 desktop has it.
unsigned SystemColorRgb(TColor color);

// The best match fontconfig finds for family at pixel_size (any installed font at worst).
// Opened once per family and size; closed when the display is.
XftFont* OpenFont(const std::string& family, int pixel_size);

// Pixels of 0xRRGGBB drawn opaque.
void FillRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height);
// A one-pixel outline inside the rectangle.
void FrameRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height);
// Every other pixel along the rectangle's edge, as the Windows focus rectangle.
void DottedRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height);

int TextWidth(XftFont* font, const std::string& utf8);
int LineHeight(XftFont* font);
// Text whose top is at y (the baseline is y + ascent).
void DrawText(XftDraw* draw, XftFont* font, unsigned rgb, int x, int y, const std::string& utf8);

// The lines of a text, split at "\n" (a "\r\n" counts as one break), and then between words
// where a line would be wider than max_width; a single word wider than that stays whole.
// Only the first max_lines lines are made.
std::vector<std::string> WrapLines(XftFont* font, const std::string& text, int max_width,
                                   std::size_t max_lines = SIZE_MAX);

// WrapLines for a box, whatever the text (a desktop's error message may be megabytes): at most
// max_lines lines, none wider than max_width. A line cut short, and the last when lines were
// left out, ends in an ellipsis; a text within both limits is laid out as WrapLines does.
std::vector<std::string> FitLines(XftFont* font, const std::string& text, int max_width,
                                  std::size_t max_lines);

}  // namespace platform::x11
