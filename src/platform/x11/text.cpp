/*
 * Draws rectangles with Render and strings with Xft on a caller's XftDraw, and measures and wraps
 * text. Fonts live in one process-wide cache keyed by family and pixel size; the cache owns them,
 * so a caller must neither close one nor use it after CloseFonts has run. Wrapping splits at line
 * breaks first, then measures ever longer runs of words with the same font that will draw them.
 */
#include "platform/x11/text.h"

#include <X11/extensions/Xrender.h>

#include <map>
#include <utility>

#include "platform/x11/connection.h"

namespace platform::x11 {

namespace {

// Emptied by CloseFonts before the display closes, so its static destructor frees no font.
std::map<std::pair<std::string, int>, XftFont*>& Fonts() {
  static std::map<std::pair<std::string, int>, XftFont*> fonts;
  return fonts;
}

void CloseFonts() {
  for (auto& [key, font] : Fonts()) XftFontClose(Dpy(), font);
  // Drops the closed pointers, and an empty cache makes the next OpenFont register this function
  // again.
  Fonts().clear();
}

XRenderColor RenderColor(unsigned rgb) {
  XRenderColor c{};
  // Multiplying by 0x101 repeats the byte in both halves of the 16-bit channel: 0xF0 becomes
  // 0xF0F0, and 0xFF the full 0xFFFF.
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  c.alpha = 0xFFFF;
  return c;
}

}  // namespace

unsigned SystemColorRgb(TColor color) {
  switch (color) {
    case TColor::clBtnFace:
      return 0xF0F0F0;
    case TColor::clWindowText:
      return 0x000000;
  }
  return 0x000000;
}

XftFont* OpenFont(const std::string& family, int pixel_size) {
  const auto key = std::make_pair(family, pixel_size);
  const auto found = Fonts().find(key);
  if (found != Fonts().end()) return found->second;
  // Must come before the insertion below: only an empty cache registers the callback, so later
  // fonts do not add it again.
  if (Fonts().empty()) BeforeDisplayCloses(CloseFonts);
  // XftFontOpen matches through fontconfig, which substitutes a near font for a missing one.
  XftFont* font = XftFontOpen(Dpy(), ScreenNumber(), XFT_FAMILY, XftTypeString, family.c_str(),
                              XFT_PIXEL_SIZE, XftTypeDouble, static_cast<double>(pixel_size),
                              nullptr);
  if (!font) font = XftFontOpenName(Dpy(), ScreenNumber(), "sans");
  Fonts()[key] = font;
  return font;
}

void FillRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height) {
  // A negative size would turn into a huge one in the unsigned casts below.
  if (width <= 0 || height <= 0) return;
  const XRenderColor c = RenderColor(rgb);
  XRenderFillRectangle(Dpy(), PictOpSrc, XftDrawPicture(draw), &c, x, y,
                       static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void FrameRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  FillRect(draw, rgb, x, y, width, 1);
  FillRect(draw, rgb, x, y + height - 1, width, 1);
  FillRect(draw, rgb, x, y, 1, height);
  FillRect(draw, rgb, x + width - 1, y, 1, height);
}

void DottedRect(XftDraw* draw, unsigned rgb, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::vector<XRectangle> dots;
  const auto dot = [&dots](int dx, int dy) {
    dots.push_back({static_cast<short>(dx), static_cast<short>(dy), 1, 1});
  };
  // Opposite edges share one phase, counted from the left or top: width 5 puts dots at offsets 0,
  // 2 and 4. A corner listed twice does no harm, since PictOpSrc just writes the same colour
  // again.
  for (int i = 0; i < width; i += 2) {
    dot(x + i, y);
    dot(x + i, y + height - 1);
  }
  for (int i = 0; i < height; i += 2) {
    dot(x, y + i);
    dot(x + width - 1, y + i);
  }
  const XRenderColor c = RenderColor(rgb);
  XRenderFillRectangles(Dpy(), PictOpSrc, XftDrawPicture(draw), &c, dots.data(),
                        static_cast<int>(dots.size()));
}

int TextWidth(XftFont* font, const std::string& utf8) {
  if (!font || utf8.empty()) return 0;
  XGlyphInfo extents{};
  XftTextExtentsUtf8(Dpy(), font, reinterpret_cast<const FcChar8*>(utf8.data()),
                     static_cast<int>(utf8.size()), &extents);
  // The advance rather than the inked width, so trailing blanks count.
  return extents.xOff;
}

int LineHeight(XftFont* font) { return font ? font->ascent + font->descent : 0; }

void DrawText(XftDraw* draw, XftFont* font, unsigned rgb, int x, int y, const std::string& utf8) {
  if (!font || utf8.empty()) return;
  XftColor color{};
  color.color = RenderColor(rgb);
  color.pixel = PixelOf(rgb);
  XftDrawStringUtf8(draw, &color, font, x, y + font->ascent,
                    reinterpret_cast<const FcChar8*>(utf8.data()), static_cast<int>(utf8.size()));
}

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a "\r" directly before "\n" is dropped; a lone one stays in the line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  // Unconditional, so empty text gives one empty line and a final "\n" adds one.
  lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> WrapLines(XftFont* font, const std::string& text, int max_width) {
  std::vector<std::string> wrapped;
  for (const std::string& line : SplitLines(text)) {
    // Words are what lies between single blanks, so runs of blanks are kept as they are.
    std::string current;
    bool line_started = false;
    std::size_t start = 0;
    // With <=, an empty line still takes one turn, and a trailing blank yields a last empty word
    // that keeps it.
    while (start <= line.size()) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      const std::string word = line.substr(start, end - start);
      const std::string joined = line_started ? current + " " + word : word;
      // If "one two" measures 70 and "one two three" 120, a max_width of 100 pushes "one two" and
      // starts again at "three", losing the blank between them. The first word is never tested, so
      // an overlong one leaves no empty line before it.
      if (line_started && !word.empty() && TextWidth(font, joined) > max_width) {
        wrapped.push_back(current);
        current = word;
      } else {
        current = joined;
      }
      line_started = true;
      start = end + 1;
    }
    wrapped.push_back(current);
  }
  return wrapped;
}

}  // namespace platform::x11
