// The off-screen picture and the stretched draw of the Win32 backend, on memory contexts only.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <tuple>
#include <vector>

#include "platform/win32/internal.h"

namespace {

// SRCCOPY below is windows.h's macro, which hides platform::SRCCOPY; the value is the same.
using platform::TBitmap;
using platform::TPixelFormat;
using platform::TRect;

::HDC Dc(TBitmap& bitmap) { return platform::win32::SystemDc(bitmap.Canvas()->Handle()); }

// A 24-bit picture of width x height whose pixels are the given colours, row by row.
void Paint(TBitmap& bitmap, int width, const std::vector<COLORREF>& colours) {
  for (std::size_t i = 0; i < colours.size(); ++i) {
    ::SetPixel(Dc(bitmap), static_cast<int>(i) % width, static_cast<int>(i) / width, colours[i]);
  }
}

void Make24(TBitmap& bitmap, int width, int height) {
  bitmap.SetPixelFormat(TPixelFormat::pf24bit);
  bitmap.SetHeight(height);
  bitmap.SetWidth(width);
}

TEST(TBitmap, Pf24bitIsA24BitSectionOfTheGivenSize) {
  TBitmap bitmap;
  Make24(bitmap, 600, 200);
  DIBSECTION section{};
  const HGDIOBJ selected = ::GetCurrentObject(Dc(bitmap), OBJ_BITMAP);
  ASSERT_EQ(::GetObjectW(selected, sizeof(section), &section), static_cast<int>(sizeof(section)));
  EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
  EXPECT_EQ(section.dsBm.bmWidth, 600);
  EXPECT_EQ(section.dsBm.bmHeight, 200);
  EXPECT_EQ(bitmap.Canvas()->ClipRect(), (TRect{0, 0, 600, 200}));

  bitmap.SetWidth(40);  // resizing reallocates
  ::GetObjectW(::GetCurrentObject(Dc(bitmap), OBJ_BITMAP), sizeof(section), &section);
  EXPECT_EQ(section.dsBm.bmWidth, 40);
  EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
}

TEST(TBitmap, BitBltCopiesPixelsUnchanged) {
  TBitmap source, copy;
  Make24(source, 3, 2);
  Make24(copy, 3, 2);
  const std::vector<COLORREF> colours = {RGB(1, 2, 3),       RGB(250, 0, 7), RGB(0, 128, 255),
                                         RGB(255, 255, 255), RGB(0, 0, 0),   RGB(17, 99, 201)};
  Paint(source, 3, colours);
  EXPECT_TRUE(platform::BitBlt(copy.Canvas()->Handle(), 0, 0, 3, 2, source.Canvas()->Handle(), 0, 0,
                               SRCCOPY));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(::GetPixel(Dc(copy), i % 3, i / 3), colours[i]) << i;
}

struct StretchCase {
  int src_w, src_h, dst_w, dst_h;
};

// Every drawn pixel is exactly one source pixel from where scaling puts it; its column depends
// only on the target column and its row only on the target row, both moving forwards; when
// enlarging, no source row or column is lost. So rows and columns are dropped or repeated only.
TEST(TCanvas, StretchDrawIsNearestPixelOverTheWholeRect) {
  const StretchCase cases[] = {
      {2, 2, 5, 3}, {4, 1, 2, 1}, {7, 5, 3, 2}, {3, 3, 3, 3}, {3, 2, 10, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.src_w << "x" << c.src_h << " -> " << c.dst_w << "x" << c.dst_h);
    TBitmap source, target;
    Make24(source, c.src_w, c.src_h);
    Make24(target, c.dst_w, c.dst_h);
    // Colour encodes position; the blue bits keep AND/OR mixes of neighbours from matching.
    auto colour_at = [](int x, int y) {
      return RGB(40 * x + 1, 40 * y + 2, 0x55 ^ (x * 7 + y * 13));
    };
    std::vector<COLORREF> colours;
    for (int y = 0; y < c.src_h; ++y) {
      for (int x = 0; x < c.src_w; ++x) colours.push_back(colour_at(x, y));
    }
    Paint(source, c.src_w, colours);

    target.Canvas()->StretchDraw(target.Canvas()->ClipRect(), &source);

    std::vector<int> column_of(c.dst_w, -1), row_of(c.dst_h, -1);
    for (int dy = 0; dy < c.dst_h; ++dy) {
      for (int dx = 0; dx < c.dst_w; ++dx) {
        const COLORREF got = ::GetPixel(Dc(target), dx, dy);
        const int index =
            static_cast<int>(std::find(colours.begin(), colours.end(), got) - colours.begin());
        ASSERT_LT(index, c.src_w * c.src_h)
            << "pixel " << dx << "," << dy << " is a blend: " << std::hex << got;
        const int sx = index % c.src_w, sy = index / c.src_w;
        if (column_of[dx] < 0) column_of[dx] = sx;
        if (row_of[dy] < 0) row_of[dy] = sy;
        EXPECT_EQ(sx, column_of[dx]) << "column " << dx << " reads one source column";
        EXPECT_EQ(sy, row_of[dy]) << "row " << dy << " reads one source row";
      }
    }
    for (const auto& [of, src, dst] :
         {std::tuple{&column_of, c.src_w, c.dst_w}, std::tuple{&row_of, c.src_h, c.dst_h}}) {
      for (int d = 0; d < dst; ++d) {
        // Within the target pixel's footprint on the source, give or take one pixel.
        EXPECT_GE((*of)[d], d * src / dst - 1) << d;
        EXPECT_LE((*of)[d], ((d + 1) * src + dst - 1) / dst) << d;
        if (d > 0) {
          EXPECT_GE((*of)[d], (*of)[d - 1]) << d;
        }
      }
      if (dst >= src) {
        EXPECT_EQ(std::set<int>(of->begin(), of->end()).size(), static_cast<std::size_t>(src));
      }
    }
  }
}

TEST(TBitmap, ZeroOrNegativeSizeHoldsNothingAndDrawsNothing) {
  const COLORREF background = RGB(9, 8, 7);
  for (const auto& [w, h] :
       {std::pair{0, 10}, std::pair{10, 0}, std::pair{-5, 10}, std::pair{10, -5}}) {
    TBitmap empty, target;
    Make24(empty, w, h);
    EXPECT_EQ(empty.Width(), w);
    EXPECT_EQ(empty.Height(), h);
    Make24(target, 4, 4);
    Paint(target, 4, std::vector<COLORREF>(16, background));
    platform::BitBlt(empty.Canvas()->Handle(), 0, 0, w, h, target.Canvas()->Handle(), 0, 0,
                     SRCCOPY);
    target.Canvas()->StretchDraw({0, 0, 4, 4}, &empty);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(::GetPixel(Dc(target), i % 4, i / 4), background);
  }
}

TEST(TBitmap, ASizeTheSystemRefusesRaisesAndKeepsThePicture) {
  TBitmap bitmap;
  Make24(bitmap, 10, 10);
  bitmap.SetHeight(100000);  // 10 x 100000 still fits
  try {
    bitmap.SetWidth(100000);
    FAIL() << "a 100000 x 100000 picture was allocated";
  } catch (const platform::Exception& e) {
    EXPECT_STRNE(e.what(), "") << "the system's message text";
    std::cout << "[ message  ] " << e.what() << "\n";
  }
  EXPECT_EQ(bitmap.Width(), 10);
  EXPECT_EQ(bitmap.Height(), 100000);
  // The picture that was there still takes pixels.
  ::SetPixel(Dc(bitmap), 9, 99999, RGB(200, 100, 50));
  EXPECT_EQ(::GetPixel(Dc(bitmap), 9, 99999), RGB(200, 100, 50));
}

}  // namespace
