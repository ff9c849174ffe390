/*
 * Draws a test pattern whose pixels reveal their own position, and checks from the colours alone
 * whether a picture is a nearest-pixel stretch of a rectangle of it. Red and green carry the low
 * bytes of x and y, and a hash in blue helps tell apart points 256 pixels away and other
 * generations. CheckMirror decodes each pixel into candidate source points, narrows these to one
 * source column per picture column and one source row per picture row, then checks the pixels and
 * the spacing. It returns an empty string when the picture passes.
 */
#include "Pattern.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace e2e {

namespace {

// Unsigned arithmetic, so overflow wraps and the same input gives the same byte on each run.
// Mixing in the generation changes blue while red and green stay put, which is how a stale picture
// shows.
uint32_t Hash8(int x, int y, int generation) {
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
               static_cast<uint32_t>(generation) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return (h >> 8) & 0xFF;
}

struct Source {
  int x, y;
};

// Every pixel of the capture rectangle that has this colour (usually one, rarely two), in
// the rectangle's own coordinates.
std::vector<Source> Decode(uint32_t colour, int source_width, int source_height, int generation,
                           int origin_x = 0, int origin_y = 0) {
  std::vector<Source> found;
  const int r = static_cast<int>((colour >> 16) & 0xFF);
  const int g = static_cast<int>((colour >> 8) & 0xFF);
  // The first screen column and row at or after the origin with that red and green.
  const int x0 = origin_x + ((r - origin_x) & 0xFF), y0 = origin_y + ((g - origin_y) & 0xFF);
  // Red and green repeat every 256 pixels, so candidates lie 256 apart, and comparing the full
  // colour with its blue hash sorts them out. With origin 100 and red 10 the first column is 100 +
  // (-90 & 255) = 266, whose low byte is 10.
  for (int x = x0; x < origin_x + source_width; x += 256) {
    for (int y = y0; y < origin_y + source_height; y += 256) {
      if (PatternColour(x, y, generation) == colour) found.push_back({x - origin_x, y - origin_y});
    }
  }
  return found;
}

// Narrows `set` to the values also in `values`; the first call for a line just takes them.
void Intersect(std::vector<int>& set, bool& seen, std::vector<int> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  // The flag tells a line with no pixel yet from one whose candidates ran out; without it an
  // emptied set would be filled again and the contradiction lost.
  if (!seen) {
    set = std::move(values);
    seen = true;
    return;
  }
  std::vector<int> both;
  std::set_intersection(set.begin(), set.end(), values.begin(), values.end(),
                        std::back_inserter(both));
  set = std::move(both);
}

std::string Hex(uint32_t colour) {
  std::ostringstream s;
  s << "#" << std::hex << std::setw(6) << std::setfill('0') << colour;
  return s.str();
}

// Resolves each destination line to its one source line; an error text when that fails.
std::string ResolveLines(const char* what, const std::vector<std::vector<int>>& sets,
                         const std::vector<char>& seen, std::vector<int>& resolved) {
  // -1 stays for a line with no decoded pixel, such as one wholly under an excluded area.
  resolved.assign(sets.size(), -1);
  for (size_t i = 0; i < sets.size(); ++i) {
    if (!seen[i]) continue;
    if (sets[i].size() != 1) {
      std::ostringstream s;
      s << "destination " << what << " " << i << " does not show a single source " << what
        << (sets[i].empty() ? " (pixels from different source lines)" : " (ambiguous)");
      return s.str();
    }
    resolved[i] = sets[i][0];
  }
  return "";
}

// Non-decreasing, near the ideal position, and complete when enlarging.
std::string CheckLineMap(const char* what, const std::vector<int>& map, int source_size) {
  const int dest_size = static_cast<int>(map.size());
  int previous = -1;
  std::vector<char> shown(static_cast<size_t>(source_size), 0);
  for (int d = 0; d < dest_size; ++d) {
    const int s = map[d];
    if (s < 0) continue;
    std::ostringstream err;
    if (s < previous) {
      err << "source " << what << " goes back from " << previous << " to " << s
          << " at destination " << what << " " << d;
      return err.str();
    }
    // Nearest-pixel scaling may round either way, hence one line of slack: when 800 columns shrink
    // to 400, column 100 has the ideal 200 and may show 199 to 201. The 1e-9 absorbs
    // floating-point error.
    const double ideal = static_cast<double>(d) * source_size / dest_size;
    if (std::fabs(s - ideal) > 1.0 + 1e-9) {
      err << "destination " << what << " " << d << " shows source " << what << " " << s
          << ", ideal " << ideal;
      return err.str();
    }
    previous = s;
    shown[static_cast<size_t>(s)] = 1;
  }
  // Only a picture at least as large as the source has room for each source line; a smaller one
  // has to drop some.
  if (dest_size >= source_size) {
    for (int s = 0; s < source_size; ++s) {
      if (!shown[static_cast<size_t>(s)]) {
        std::ostringstream err;
        err << "source " << what << " " << s << " of " << source_size
            << " is missing from the enlarged picture";
        return err.str();
      }
    }
  }
  return "";
}

}  // namespace

uint32_t PatternColour(int x, int y, int generation) {
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) |
         Hash8(x, y, generation);
}

Image PatternImage(int width, int height, int generation) {
  Image image{width, height, {}};
  image.rgb.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.rgb[static_cast<size_t>(y) * width + x] = PatternColour(x, y, generation);
  return image;
}

std::string CheckMirror(const Image& picture, const MirrorExpectation& expected) {
  const int w = picture.width, h = picture.height;
  const int sw = expected.source_width, sh = expected.source_height;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return "empty picture or capture rectangle";
  auto included = [&](int x, int y) {
    return std::none_of(expected.excluded.begin(), expected.excluded.end(),
                        [&](const Rect& r) { return r.Contains(x, y); });
  };

  std::vector<std::vector<int>> column_sets(w), row_sets(h);
  std::vector<char> column_seen(w, 0), row_seen(h, 0);
  long checked = 0, foreign = 0;
  std::string first_foreign;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!included(x, y)) continue;
      ++checked;
      const auto sources =
          Decode(picture.at(x, y), sw, sh, expected.generation, expected.origin_x, expected.origin_y);
      if (sources.empty()) {
        if (foreign++ == 0) {
          first_foreign = "(" + std::to_string(x) + "," + std::to_string(y) + ") = " + Hex(picture.at(x, y));
        }
        continue;
      }
      std::vector<int> xs, ys;
      for (const auto& s : sources) {
        xs.push_back(s.x);
        ys.push_back(s.y);
      }
      // Intersect takes a bool&, which cannot bind to an element of a vector<char>, hence the
      // copies in and out.
      bool seen = column_seen[x], row = row_seen[y];
      Intersect(column_sets[x], seen, xs);
      Intersect(row_sets[y], row, ys);
      column_seen[x] = seen;
      row_seen[y] = row;
    }
  }
  if (checked == 0) return "no pixel to check";
  // Returning here means that further down each included pixel has given candidates to its column
  // and row, so neither sx nor sy is -1 where it is used for one.
  if (foreign > 0) {
    std::ostringstream s;
    s << foreign << " of " << checked << " pixels are not pixels of the " << sw << "x" << sh
      << " capture rectangle showing pattern " << expected.generation
      << " (blended, stale, or not mirrored); first at " << first_foreign;
    return s.str();
  }

  std::vector<int> sx, sy;
  if (auto e = ResolveLines("column", column_sets, column_seen, sx); !e.empty()) return e;
  if (auto e = ResolveLines("row", row_sets, row_seen, sy); !e.empty()) return e;
  // Columns and rows were narrowed separately, so a pixel with candidates (10,20) and (266,276)
  // could end up with column 10 and row 276, a point it does not show. Rebuilding each colour from
  // the resolved pair catches that.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!included(x, y) || PatternColour(expected.origin_x + sx[x], expected.origin_y + sy[y],
                                           expected.generation) == picture.at(x, y)) {
        continue;
      }
      std::ostringstream s;
      s << "pixel (" << x << "," << y << ") = " << Hex(picture.at(x, y))
        << " is not source pixel (" << sx[x] << "," << sy[y] << ") of its column and row";
      return s.str();
    }
  }
  if (auto e = CheckLineMap("column", sx, sw); !e.empty()) return e;
  return CheckLineMap("row", sy, sh);
}

// The area is clipped to the picture; when nothing of it is left, the share is 0 rather than a
// division by zero.
double PatternShare(const Image& picture, const Rect& area, int source_width, int source_height,
                    int generation, int origin_x, int origin_y) {
  long total = 0, pattern = 0;
  for (int y = std::max(0, area.y); y < std::min(picture.height, area.y + area.height); ++y) {
    for (int x = std::max(0, area.x); x < std::min(picture.width, area.x + area.width); ++x) {
      ++total;
      if (!Decode(picture.at(x, y), source_width, source_height, generation, origin_x, origin_y)
               .empty()) {
        ++pattern;
      }
    }
  }
  return total ? static_cast<double>(pattern) / total : 0.0;
}

}  // namespace e2e
