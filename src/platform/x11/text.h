// Fonts and the few drawing calls the layer's own widgets need, over Xft and Render.
#pragma once

#include <X11/Xft/Xft.h>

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
std::vector<std::string> WrapLines(XftFont* font, const std::string& text, int max_width);

}  // namespace platform::x11
