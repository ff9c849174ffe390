// The application object's start, its message loop and its end.
// Implements: detail::StartWindowSystem, detail::ShutDownWindowSystem, and TApplication's
// SetMainFormOnTaskBar, Run, Terminate. There is no
// hidden application window: the main form is an ordinary top-level window and has the
// taskbar button itself, which is what MainFormOnTaskBar asks for.
#include "platform/win32/internal.h"

#include <commctrl.h>  // after windows.h, which it needs

namespace platform {

namespace win32 {

int StartupShowCommand() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return SW_SHOWNORMAL;
  switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED: return SW_SHOWMAXIMIZED;  // SW_MAXIMIZE is the same value
    case SW_SHOWMINNOACTIVE: return SW_SHOWMINNOACTIVE;
    default: return SW_SHOWNORMAL;
  }
}

}  // namespace win32

namespace detail {

void StartWindowSystem() {
  // Loads comctl32 6, which the manifest asks for, so buttons get the themed look.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
}

// The system closes its side with the process; every window went with its form before.
void ShutDownWindowSystem() {}

}  // namespace detail

void TApplication::SetMainFormOnTaskBar(bool) {}

void TApplication::Run() {
  TForm* main = MainForm();
  if (!main) return;
  if (ImplOf(main)->hwnd) {
    const ::HWND hwnd = ImplOf(main)->hwnd;
    const int show = win32::StartupShowCommand();
    ::ShowWindow(hwnd, show);
    ::UpdateWindow(hwnd);
    if (show != SW_SHOWMINNOACTIVE && !ImplOf(main)->buttons.empty()) {
      ::SetFocus(ImplOf(ImplOf(main)->buttons.front())->hwnd);
    }
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  ::PostQuitMessage(0);
}

}  // namespace platform
