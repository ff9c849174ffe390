// Dots per inch of the system and of a window. The per-monitor functions arrived with
// Windows 10 1607, so they are looked up at run time and older systems get LOGPIXELSX.
#include "platform/win32/internal.h"

namespace platform::win32 {

namespace {

using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForWindowFn = UINT(WINAPI*)(::HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

struct DpiFunctions {
  GetDpiForSystemFn get_dpi_for_system = nullptr;
  GetDpiForWindowFn get_dpi_for_window = nullptr;
  AdjustWindowRectExForDpiFn adjust_window_rect_ex_for_dpi = nullptr;
};

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
  // GetProcAddress hands back a generic function pointer; the signature is the documented one.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const DpiFunctions& Functions() {
  static const DpiFunctions functions = [] {
    DpiFunctions f;
    if (HMODULE user32 = ::GetModuleHandleW(L"user32.dll")) {
      f.get_dpi_for_system = Lookup<GetDpiForSystemFn>(user32, "GetDpiForSystem");
      f.get_dpi_for_window = Lookup<GetDpiForWindowFn>(user32, "GetDpiForWindow");
      f.adjust_window_rect_ex_for_dpi =
          Lookup<AdjustWindowRectExForDpiFn>(user32, "AdjustWindowRectExForDpi");
    }
    return f;
  }();
  return functions;
}

unsigned ScreenLogPixels() {
  const ::HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kDesignDpi;
}

}  // namespace

unsigned SystemDpi() {
  if (Functions().get_dpi_for_system) {
    if (const UINT dpi = Functions().get_dpi_for_system()) return dpi;
  }
  return ScreenLogPixels();
}

unsigned WindowDpi(::HWND hwnd) {
  if (hwnd && Functions().get_dpi_for_window) {
    if (const UINT dpi = Functions().get_dpi_for_window(hwnd)) return dpi;
  }
  return SystemDpi();
}

RECT FrameForClient(int client_width, int client_height, DWORD style, DWORD ex_style,
                    unsigned dpi) {
  RECT frame{0, 0, client_width, client_height};
  if (Functions().adjust_window_rect_ex_for_dpi) {
    Functions().adjust_window_rect_ex_for_dpi(&frame, style, FALSE, ex_style, dpi);
  } else {
    ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  }
  return frame;
}

}  // namespace platform::win32
