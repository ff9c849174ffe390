/*
 * Opens and caches Xft fonts, paints rectangles and text, and breaks text into lines for a given
 * width. Colours come in as 0xRRGGBB and pass through RenderColor before Render or Xft sees them.
 * TextWidth is the one measure behind all line breaking: WrapLines breaks between words with it,
 * and FitLines shortens what WrapLines returns through CutToFit. The font cache belongs to the
 * display connection and is emptied by a callback before that closes, so callers must not close
 * the fonts they get.
 */
#include "platform/x11/window_text.h"

#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/x11/loop_connection.h"

namespace platform::x11 {

namespace {

// Emptied by CloseFonts before the display closes, so its static destructor frees no font.
std::map<std::pair<std::string, int>, XftFont*>& Fonts() {
  static std::map<std::pair<std::string, int>, XftFont*> fonts;
  return fonts;
}

void CloseFonts() {
  for (auto& [key, font] : Fonts()) XftFontClose(Dpy(), font);
  Fonts().clear();
}

XRenderColor RenderColor(unsigned rgb) {
  XRenderColor c{};
  // Multiplying by 0x101 repeats the byte, which spreads 8 bits evenly over 16: 0xE1 becomes
  // 0xE1E1 and 0xFF becomes 0xFFFF.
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
  // The callback is registered with the first font of an empty cache, so fonts opened after
  // CloseFonts has cleared it get a new registration.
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
  // A width of 5 puts dots at offsets 0, 2 and 4. The dots of all four edges are collected first
  // and sent in one call; a corner listed twice looks the same, as the fill is opaque.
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
  // xOff is the advance to the next glyph, not the inked width, so blanks at the end count too.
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

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
// Bytes of one line looked at, at most: past it no screen has room, whatever the glyphs.
constexpr std::size_t kMaxLineBytes = 4096;

// The start of a UTF-8 sequence at or before i.
std::size_t CharStart(const std::string& s, std::size_t i) {
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  // In "a" followed by a two-byte character, i = 2 steps back to 1. An i at or past the end is
  // returned as it is and means the whole string.
  return i;
}

// The longest start of line that fits max_width with the ellipsis after it.
std::string CutToFit(XftFont* font, std::string line, int max_width) {
  if (line.size() > kMaxLineBytes) line.resize(CharStart(line, kMaxLineBytes));
  // Binary search over byte counts: a cut at low is known to fit, or low is 0, and cuts above high
  // are known not to. Each cut is moved back to a character start before it is measured.
  std::size_t low = 0, high = line.size();
  while (low < high) {
    // Rounding up is what ends the loop: with low 3 and high 4, rounding down would try 3 again
    // and again.
    const std::size_t mid = low + (high - low + 1) / 2;
    if (TextWidth(font, line.substr(0, CharStart(line, mid)) + kEllipsis) <= max_width) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  // When not even one character fits, low is 0 and the ellipsis stands alone.
  return line.substr(0, CharStart(line, low)) + kEllipsis;
}

}  // namespace

std::vector<std::string> WrapLines(XftFont* font, const std::string& text, int max_width,
                                   std::size_t max_lines) {
  std::vector<std::string> wrapped;
  std::size_t line_start = 0;
  while (wrapped.size() < max_lines) {
    std::size_t line_end = text.find('\n', line_start);
    const bool last = line_end == std::string::npos;
    if (last) line_end = text.size();
    std::size_t cut = line_end;
    // The last line has no "\n" after it, so a "\r" at its end is kept as text.
    if (cut > line_start && text[cut - 1] == '\r' && !last) --cut;  // "\r\n" is one break
    // No more of a line is read than the lines asked for can show.
    const std::size_t room = max_lines < SIZE_MAX / kMaxLineBytes ? max_lines * kMaxLineBytes : SIZE_MAX;
    const std::string line = text.substr(line_start, std::min(cut - line_start, room));
    // Words are what lies between single blanks, so runs of blanks are kept as they are.
    std::string current;
    // An empty current cannot stand for this flag: in " a" the first word is empty, and the blank
    // after it must still be kept.
    bool line_started = false;
    std::size_t start = 0;
    // Start may equal the size, so an empty line still gets one pass, and "a " gets a second,
    // empty word that keeps its trailing blank.
    while (start <= line.size() && wrapped.size() < max_lines) {
      std::size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      const std::string word = line.substr(start, end - start);
      if (!line_started) {
        // The first word is taken without measuring, which is how one wider than max_width stays
        // whole.
        current = word;
      } else if (word.empty()) {
        current += ' ';
      } else if (std::string joined = current + " " + word; TextWidth(font, joined) > max_width) {
        // The blank between the two words is dropped at the break.
        wrapped.push_back(std::move(current));
        current = word;
      } else {
        current = std::move(joined);
      }
      line_started = true;
      start = end + 1;
    }
    // This adds the rest of the line, even when empty, so an empty text gives one empty line and
    // "a\n" gives "a" and "".
    if (wrapped.size() < max_lines) wrapped.push_back(current);
    if (last) break;
    line_start = line_end + 1;
  }
  return wrapped;
}

std::vector<std::string> FitLines(XftFont* font, const std::string& text, int max_width,
                                  std::size_t max_lines) {
  if (max_lines == 0) max_lines = 1;
  // One line more than wanted is asked for, and its presence alone tells that text was left out.
  std::vector<std::string> lines = WrapLines(font, text, max_width, max_lines + 1);
  const bool more = lines.size() > max_lines;
  if (more) lines.resize(max_lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The byte length is tested first, so an overlong line is never measured whole.
    const bool too_wide = lines[i].size() > kMaxLineBytes || TextWidth(font, lines[i]) > max_width;
    // When lines were dropped, the last one kept goes through CutToFit even if it fits, to get its
    // ellipsis.
    if (too_wide || (more && i + 1 == lines.size())) lines[i] = CutToFit(font, lines[i], max_width);
  }
  return lines;
}

}  // namespace platform::x11
