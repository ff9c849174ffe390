// The screen context, block copy, pictures and stretched draw, all in this process's memory.
// Implements: the screen as a fixed picture (internal.h: ScreenPixel) read through the
// ScreenSource seam; BitBlt with SRCCOPY, where the parts of the rectangle outside the source
// or the target are not copied; StretchDraw nearest-pixel with the X11 and Win32 builds'
// rule (target pixel i shows source pixel floor((i + 0.5) * source / target)), clipped to
// the target.
// Does not: other raster operations, contexts of windows other than the screen's, pixel
// formats (every picture is 0x00RRGGBB), or keep a picture's pixels when it is resized.
#include <algorithm>
#include <string>

#include "platform/backend.h"
#include "platform/null/internal.h"
#include "platform/system.h"

using platform::HDC;
using platform::HWND;
using platform::TBitmap;
using platform::TCanvas;
using platform::TRect;
using platform::null::Pixels;

namespace {

// Copies the width x height rectangle at (src_x, src_y) of a picture pixel_at reads, which is
// source_width x source_height, to (x, y) of to.
template <class PixelAt>
void CopyArea(PixelAt pixel_at, int source_width, int source_height, int src_x, int src_y,
              Pixels& to, int x, int y, int width, int height) {
  if (!to.Held()) return;
  // The rows and columns of the rectangle that lie inside both pictures, in 64 bits so that
  // no sum of two ints can wrap.
  const std::int64_t c0 = std::max({std::int64_t{0}, -std::int64_t{src_x}, -std::int64_t{x}});
  const std::int64_t r0 = std::max({std::int64_t{0}, -std::int64_t{src_y}, -std::int64_t{y}});
  const std::int64_t c1 = std::min({std::int64_t{width}, std::int64_t{source_width} - src_x,
                                    std::int64_t{to.width} - x});
  const std::int64_t r1 = std::min({std::int64_t{height}, std::int64_t{source_height} - src_y,
                                    std::int64_t{to.height} - y});
  for (std::int64_t r = r0; r < r1; ++r) {
    std::uint32_t* row = to.data.data() + (y + r) * to.width;
    for (std::int64_t c = c0; c < c1; ++c) {
      row[x + c] = pixel_at(static_cast<int>(src_x + c), static_cast<int>(src_y + r));
    }
  }
}

class FixedScreenSource final : public platform::detail::ScreenSource {
 public:
  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override {
    if (!dest || !dest->canvas || width <= 0 || height <= 0) return false;
    CopyArea(platform::null::ScreenPixel, platform::null::kScreenWidth,
             platform::null::kScreenHeight, src_x, src_y, *dest->canvas->pixels, x, y, width,
             height);
    return true;
  }
};

}  // namespace

std::uint32_t platform::null::ScreenPixel(int x, int y) {
  const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
  return (ux & 0xFF) << 16 | (uy & 0xFF) << 8 | ((ux >> 8) & 0xF) << 4 | ((uy >> 8) & 0xF);
}

bool platform::null::Fits(int width, int height) {
  return std::int64_t{width} * height <= kMaxPixels;
}

bool platform::null::Resize(Pixels& pixels, int width, int height) {
  pixels.width = width;
  pixels.height = height;
  pixels.data.clear();
  pixels.data.shrink_to_fit();
  if (width <= 0 || height <= 0) return true;
  if (!Fits(width, height)) return false;
  pixels.data.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return true;
}

std::unique_ptr<platform::detail::ScreenSource> platform::detail::OpenScreenSource() {
  return std::make_unique<FixedScreenSource>();
}

// Only the desktop is ever named by a window handle here.
struct platform::WindowRef {};

HDC platform::GetWindowDC(HWND window) {
  if (window != nullptr) return nullptr;  // only the screen's context is needed
  auto* dc = new DeviceContext;
  dc->screen = detail::OpenScreenSource();
  return dc;
}

HWND platform::GetDesktopWindow() {
  static WindowRef desktop;
  return &desktop;
}

int platform::ReleaseDC(HWND, HDC dc) {
  if (!dc || !dc->screen) return 0;  // a canvas's own context is never released
  delete dc;
  return 1;
}

bool platform::BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x,
                      int src_y, std::uint32_t rop) {
  if (!dest || !dest->canvas || !src || rop != SRCCOPY || width <= 0 || height <= 0) return false;
  if (src->screen) return src->screen->CopyTo(dest, x, y, width, height, src_x, src_y);
  if (!src->canvas || !src->canvas->pixels->Held()) return false;
  const Pixels& from = *src->canvas->pixels;
  // A copy within one picture reads from a snapshot, so overlapping rectangles come out whole.
  const Pixels snapshot = &from == dest->canvas->pixels ? from : Pixels{};
  const Pixels& read = snapshot.Held() ? snapshot : from;
  CopyArea([&read](int px, int py) { return read.At(px, py); }, read.width, read.height, src_x,
           src_y, *dest->canvas->pixels, x, y, width, height);
  return true;
}

TCanvas::TCanvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() { return &impl_->dc; }

TRect TCanvas::ClipRect() { return TRect{0, 0, impl_->pixels->width, impl_->pixels->height}; }

void TCanvas::StretchDraw(const TRect& rect, TBitmap* picture) {
  if (!picture) return;
  const Pixels& from = ImplOf(picture)->pixels;
  Pixels& to = *impl_->pixels;
  if (!from.Held() || !to.Held() || rect.Width() <= 0 || rect.Height() <= 0) return;
  const std::int64_t sw = from.width, sh = from.height, tw = rect.Width(), th = rect.Height();
  // Only the target pixels inside the picture drawn on, counted from the rectangle's corner.
  const int i0 = std::max(0, -rect.Left), i1 = std::min(rect.Width(), to.width - rect.Left);
  const int j0 = std::max(0, -rect.Top), j1 = std::min(rect.Height(), to.height - rect.Top);
  for (int j = j0; j < j1; ++j) {
    const int sy = static_cast<int>((2 * j + 1) * sh / (2 * th));
    std::uint32_t* row = to.data.data() + static_cast<std::int64_t>(rect.Top + j) * to.width;
    for (int i = i0; i < i1; ++i) {
      row[rect.Left + i] = from.At(static_cast<int>((2 * i + 1) * sw / (2 * tw)), sy);
    }
  }
}

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {
  impl_->canvas = std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>(&impl_->pixels));
}

TBitmap::~TBitmap() = default;

void TBitmap::SetPixelFormat(TPixelFormat format) { impl_->format = format; }
platform::TPixelFormat TBitmap::PixelFormat() const { return impl_->format; }

namespace {

void ResizeBitmap(Pixels& pixels, int width, int height) {
  if (width == pixels.width && height == pixels.height) return;
  if (width > 0 && height > 0 && !platform::null::Fits(width, height)) {
    throw platform::Exception("Cannot create a picture of " + std::to_string(width) + " x " +
                              std::to_string(height) + " pixels: the null backend holds at most " +
                              std::to_string(platform::null::kMaxPixels) + " pixels");
  }
  platform::null::Resize(pixels, width, height);
}

}  // namespace

void TBitmap::SetWidth(int width) { ResizeBitmap(impl_->pixels, width, impl_->pixels.height); }
void TBitmap::SetHeight(int height) { ResizeBitmap(impl_->pixels, impl_->pixels.width, height); }
int TBitmap::Width() const { return impl_->pixels.width; }
int TBitmap::Height() const { return impl_->pixels.height; }
TCanvas* TBitmap::Canvas() { return impl_->canvas.get(); }
