// The screen context, the off-screen picture and canvases, straight onto GDI.
// Implements: GetWindowDC, GetDesktopWindow, ReleaseDC, BitBlt, TCanvas, TBitmap, and the
// screen as a source: the system's screen DC, read by BitBlt (detail::OpenScreenSource).
// A picture of zero or negative size holds no bitmap; copying into it and drawing it do nothing.
#include "platform/win32/internal.h"

namespace platform {

static_assert(SRCCOPY == 0x00CC0020, "the raster operation passes through unchanged");

struct TBitmap::Impl {
  ::HDC dc = nullptr;          // memory context the picture is selected into
  HBITMAP bitmap = nullptr;    // none while either side is zero or negative
  HGDIOBJ original = nullptr;  // the context's own bitmap, put back before ours is freed
  TPixelFormat format = TPixelFormat::pfDevice;
  int width = 0, height = 0;
  std::unique_ptr<TCanvas> canvas;

  void Reallocate(TPixelFormat new_format, int new_width, int new_height);
};

namespace {

// The whole screen as the system composes it, through the screen DC held from the context's
// taking to its release. The primary display's top-left is the system's 0, 0.
class ScreenDcSource final : public detail::ScreenSource {
 public:
  ScreenDcSource() : screen_(::GetWindowDC(nullptr)) {}
  ~ScreenDcSource() override {
    if (screen_) ::ReleaseDC(nullptr, screen_);
  }
  ScreenDcSource(const ScreenDcSource&) = delete;
  ScreenDcSource& operator=(const ScreenDcSource&) = delete;
  bool valid() const { return screen_ != nullptr; }

  bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) override {
    return ::BitBlt(win32::SystemDc(dest), x, y, width, height, screen_, src_x, src_y, SRCCOPY);
  }

 private:
  ::HDC screen_;
};

}  // namespace

std::unique_ptr<detail::ScreenSource> detail::OpenScreenSource() {
  auto source = std::make_unique<ScreenDcSource>();
  if (!source->valid()) return nullptr;
  return source;
}

HDC GetWindowDC(HWND window) {
  if (window == nullptr) {
    auto source = detail::OpenScreenSource();
    if (!source) return nullptr;
    return new DeviceContext{nullptr, std::move(source)};
  }
  const ::HDC dc = ::GetWindowDC(reinterpret_cast<::HWND>(window));
  return dc ? new DeviceContext{dc, nullptr} : nullptr;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(::GetDesktopWindow()); }

int ReleaseDC(HWND window, HDC dc) {
  if (!dc) return 0;
  const int released = dc->screen ? 1 : ::ReleaseDC(reinterpret_cast<::HWND>(window), dc->dc);
  delete dc;
  return released;
}

bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y,
            std::uint32_t rop) {
  if (!dest || !src) return false;
  if (src->screen) {
    if (rop != SRCCOPY) return false;
    return src->screen->CopyTo(dest, x, y, width, height, src_x, src_y);
  }
  return ::BitBlt(dest->dc, x, y, width, height, src->dc, src_x, src_y, rop);
}

TCanvas::TCanvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TCanvas::~TCanvas() = default;

HDC TCanvas::Handle() { return &impl_->dc; }

TRect TCanvas::ClipRect() {
  RECT box{};
  if (::GetClipBox(impl_->dc.dc, &box) == ERROR) return {};
  return {box.left, box.top, box.right, box.bottom};
}

void TCanvas::StretchDraw(const TRect& rect, TBitmap* picture) {
  if (!picture || !ImplOf(picture)->bitmap) return;
  const TBitmap::Impl& source = *ImplOf(picture);
  ::SetStretchBltMode(impl_->dc.dc, COLORONCOLOR);  // nearest pixel: rows and columns, no blending
  ::StretchBlt(impl_->dc.dc, rect.Left, rect.Top, rect.Width(), rect.Height(), source.dc, 0, 0,
               source.width, source.height, SRCCOPY);
}

namespace {

// A picture is at most 2 GiB at 32 bits a pixel: for a larger one Wine's display driver drops
// its connection, and the program ends without a word.
constexpr long long kMaxPicturePixels = 0x7FFFFFFF / 4;

HBITMAP CreatePicture(TPixelFormat format, int width, int height, ::HDC memory_dc) {
  if (format == TPixelFormat::pfDevice) {
    const ::HDC screen = ::GetDC(nullptr);
    const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, the usual DIB layout
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  return ::CreateDIBSection(memory_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {
  impl_->dc = ::CreateCompatibleDC(nullptr);
  impl_->canvas = std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>());
  ImplOf(impl_->canvas)->dc.dc = impl_->dc;
}

TBitmap::~TBitmap() {
  if (impl_->bitmap) {
    ::SelectObject(impl_->dc, impl_->original);
    ::DeleteObject(impl_->bitmap);
  }
  if (impl_->dc) ::DeleteDC(impl_->dc);
}

// Allocates the picture first, so a size the system refuses leaves the old one in place.
void TBitmap::Impl::Reallocate(TPixelFormat new_format, int new_width, int new_height) {
  HBITMAP replacement = nullptr;
  if (new_width > 0 && new_height > 0) {
    if (static_cast<long long>(new_width) * new_height > kMaxPicturePixels) {
      throw Exception("Cannot create a picture of " + std::to_string(new_width) + " x " +
                      std::to_string(new_height) + " pixels: at most " +
                      std::to_string(kMaxPicturePixels) + " pixels (2 GiB) in all");
    }
    ::SetLastError(ERROR_SUCCESS);
    replacement = CreatePicture(new_format, new_width, new_height, dc);
    if (!replacement) {
      const DWORD error = ::GetLastError();
      throw Exception(win32::SystemErrorText(error ? error : ERROR_NOT_ENOUGH_MEMORY));
    }
  }
  if (replacement) {
    const HGDIOBJ previous = ::SelectObject(dc, replacement);
    if (!bitmap) original = previous;
  } else if (bitmap) {
    ::SelectObject(dc, original);
  }
  if (bitmap) ::DeleteObject(bitmap);
  bitmap = replacement;
  format = new_format;
  width = new_width;
  height = new_height;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format != impl_->format) impl_->Reallocate(format, impl_->width, impl_->height);
}
TPixelFormat TBitmap::PixelFormat() const { return impl_->format; }

void TBitmap::SetWidth(int width) {
  if (width != impl_->width) impl_->Reallocate(impl_->format, width, impl_->height);
}
void TBitmap::SetHeight(int height) {
  if (height != impl_->height) impl_->Reallocate(impl_->format, impl_->width, height);
}
int TBitmap::Width() const { return impl_->width; }
int TBitmap::Height() const { return impl_->height; }

TCanvas* TBitmap::Canvas() { return impl_->canvas.get(); }

}  // namespace platform
