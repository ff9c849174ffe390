// State and helpers shared by the Win32 backend's files; nothing outside this folder uses it
// except the backend's own unit tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Our headers before windows.h, which defines SRCCOPY and GetProfileString as macros.
#include "platform/backend.h"
#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/layout.h"
#include "platform/system.h"

#include <windows.h>

#undef GetProfileString

// HWND_TOP casts to HWND, which inside namespace platform names our own handle type.
inline const ::HWND kWindowStackTop = HWND_TOP;

namespace platform {

// What an HDC points to: a canvas's system context, or the screen context's source.
struct DeviceContext {
  ::HDC dc = nullptr;
  std::unique_ptr<detail::ScreenSource> screen;
};

struct TCanvas::Impl {
  DeviceContext dc;
};

struct TButton::Impl {
  TForm* parent = nullptr;  // null once the parent window is gone
  ::HWND hwnd = nullptr;
  TButtonDesign design;
  int control_id = 0;
};

struct TTimer::Impl {
  TForm* form = nullptr;  // the window whose WM_TIMER drives it; null once gone
  UINT_PTR id = 0;
  unsigned interval_ms = 1000;
  bool enabled = false;
  bool in_tick = false;
};

struct TForm::Impl {
  TForm* self = nullptr;
  TFormDesign design{};
  ::HWND hwnd = nullptr;
  unsigned dpi = kDesignDpi;
  HFONT font = nullptr;
  ::HWND stack_marker = nullptr;  // Wine only: see BringToFront
  std::unique_ptr<TCanvas> canvas;
  std::vector<TButton*> buttons;  // in tab order
  std::vector<TTimer*> timers;
  UINT_PTR next_timer_id = 1;
  int next_control_id = 100;
};

namespace win32 {

// UTF-8 in the layer's interface, UTF-16 towards the system.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's message text for an error code, without the trailing line break.
std::string SystemErrorText(DWORD code);

// The dpi functions of Windows 10 when present, the screen's LOGPIXELSX otherwise.
unsigned SystemDpi();
unsigned WindowDpi(::HWND hwnd);
// Outer frame of a window with this client rectangle, style and dpi.
RECT FrameForClient(int client_width, int client_height, DWORD style, DWORD ex_style, unsigned dpi);

// The form's design font at its current dpi, given to every button on it.
void UpdateFormFont(TForm::Impl& form);
// Places each button from its design, dpi and anchors in the current client area.
void LayoutButtons(TForm::Impl& form);
// The show request the process was started with, mapped as the application expects.
int StartupShowCommand();

// True under Wine, whose window stacking needs a hand in places.
bool RunningOnWine();

// The system context behind an HDC (null for the screen context, which reads its source).
inline ::HDC SystemDc(HDC dc) { return dc ? dc->dc : nullptr; }

}  // namespace win32
}  // namespace platform
