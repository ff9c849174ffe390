/*
 * Keeps one screen context and one picture from SetUpCapture until ReleaseCapture. Each
 * CaptureTick in between copies screen to picture, then picture to canvas, so it needs
 * SetUpCapture first.
 */
#include "mirror/ScreenMirror.h"

#include "common/IntParse.h"

using namespace platform;

HDC ScreenDC = nullptr;
TBitmap* CaptureBitmap = nullptr;

namespace {
constexpr int kDefaultCaptureWidth = 600;
constexpr int kDefaultCaptureHeight = 200;
}  // namespace

void SetUpCapture(const std::string& width_arg, const std::string& height_arg) {
  ScreenDC = GetWindowDC(nullptr);
  CaptureBitmap = new TBitmap;
  CaptureBitmap->SetPixelFormat(TPixelFormat::pf24bit);
  CaptureBitmap->SetHeight(StrToIntDef(height_arg, kDefaultCaptureHeight));
  CaptureBitmap->SetWidth(StrToIntDef(width_arg, kDefaultCaptureWidth));
}

void CaptureTick(TCanvas* target) {
  BitBlt(CaptureBitmap->Canvas()->Handle(), 0, 0, CaptureBitmap->Width(), CaptureBitmap->Height(),
         ScreenDC, 0, 0, SRCCOPY);
  // The picture's size sets how much of the screen is shown; stretching to ClipRect scales it when
  // the two differ.
  target->StretchDraw(target->ClipRect(), CaptureBitmap);
}

void ReleaseCapture() {
  delete CaptureBitmap;
  // Clearing both globals lets a second call do nothing.
  CaptureBitmap = nullptr;
  if (ScreenDC) ReleaseDC(GetDesktopWindow(), ScreenDC);
  ScreenDC = nullptr;
}
