// The null backend: no window system at all. Forms, controls and pictures live in this
// process's memory, timers fire from a poll() loop, and the screen is a fixed picture. It
// builds the program and the shared layer's tests on Linux without a display, and, since it
// fills backend.h like x11/ and win32/, a change of the contract it misses fails its build.
//
// Implements: every declaration backend.h lists; the posix/ services (paths, files, settings
// reader, timer registry) come from posix/ as on X11.
// Does not: show anything, take input, stack windows or scale to a dpi (everything is at
// 96 dpi). What a user would do, pressing a button or closing a window, only a caller inside
// the process does, through Click and RequestClose below.
//
// State shared by the backend's files; nothing outside this folder uses it except the
// backend's own unit tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/posix/timer_registry.h"

namespace platform::null {

// The screen the program sees: kScreenWidth x kScreenHeight pixels, each of them its own
// colour, so a test can tell from a pixel which screen pixel it came from.
inline constexpr int kScreenWidth = 1024;
inline constexpr int kScreenHeight = 768;
// 0x00RRGGBB: red the low byte of x, green the low byte of y, blue their high nibbles.
std::uint32_t ScreenPixel(int x, int y);

// The most pixels one picture or client area holds (256 MiB), as a system runs out of memory
// somewhere; a form past it keeps its size but no pixels.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 26;

// width x height pixels, 0x00RRGGBB, row after row; data is empty when the size is not
// positive or past kMaxPixels.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> data;

  bool Held() const { return !data.empty(); }
  std::uint32_t At(int x, int y) const {
    return data[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
  }
};

// Whether a picture of width x height pixels fits in kMaxPixels.
bool Fits(int width, int height);
// Resizes to width x height, all black; false (holding nothing) when it does not fit.
bool Resize(Pixels& pixels, int width, int height);

// Runs due timers until done(), sleeping in between; ends on its own, saying so on stderr,
// when no timer runs, since nothing else could ever end it.
void RunMainLoop(const std::function<bool()>& done);

// What a user would do: press the button, or close the form from its title bar.
void Click(TButton& button);
void RequestClose(TForm& form);

}  // namespace platform::null

namespace platform {

struct DeviceContext {
  TCanvas::Impl* canvas = nullptr;  // a canvas's own context
  std::unique_ptr<detail::ScreenSource> screen;  // the screen context's
};

struct TCanvas::Impl {
  explicit Impl(null::Pixels* drawn_on) : pixels(drawn_on) { dc.canvas = this; }
  null::Pixels* pixels;  // the owner's: a form's client area or a TBitmap's picture
  DeviceContext dc;
};

struct TBitmap::Impl {
  TPixelFormat format = TPixelFormat::pfDevice;  // kept, not used: every picture is 0x00RRGGBB
  null::Pixels pixels;
  std::unique_ptr<TCanvas> canvas;
};

struct TButton::Impl {
  TButton* self = nullptr;
  TForm::Impl* form = nullptr;  // null once the form is gone
  TButtonDesign design;
  std::string caption;
  TRect bounds;  // in the form's client area now

  void Place();
};

struct TForm::Impl {
  TForm* self = nullptr;
  std::string caption;
  int design_client_w = 0, design_client_h = 0;
  int left = 0, top = 0;  // there is no frame: the outer rectangle is the client area
  bool on_screen = false;
  null::Pixels client;
  std::unique_ptr<TCanvas> canvas;
  std::vector<TButton::Impl*> buttons;

  void ResizeClient(int width, int height);
};

}  // namespace platform
