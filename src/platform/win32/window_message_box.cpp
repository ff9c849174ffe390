// The message boxes of the layer, as system message boxes.
// Implements: detail::ShowErrorBox, detail::ShowMessageBox (placed by a window-procedure hook).
#include "platform/win32/internal.h"

namespace platform {

namespace {

struct BoxPlacement {
  HHOOK hook = nullptr;
  int x = -1, y = -1;  // -1 on both: centred on the screen
};
BoxPlacement placement;

// Moves the box right after it has laid itself out (WM_INITDIALOG), which it does after its
// activation on some systems (Wine), so a CBT activation hook would be undone there.
LRESULT CALLBACK PlaceBoxHook(int code, WPARAM wparam, LPARAM lparam) {
  const HHOOK hook = placement.hook;
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  wchar_t class_name[16] = {};
  if (code == HC_ACTION && hook && call->message == WM_INITDIALOG &&
      ::GetClassNameW(call->hwnd, class_name, 16) &&
      std::wstring_view(class_name) == L"#32770") {  // the dialog class of message boxes
    RECT r{};
    ::GetWindowRect(call->hwnd, &r);
    int left = r.left, top = r.top;
    if (placement.x < 0 && placement.y < 0) {
      left = (::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
      top = (::GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    } else {
      if (placement.x >= 0) left = placement.x;
      if (placement.y >= 0) top = placement.y;
    }
    ::SetWindowPos(call->hwnd, nullptr, left, top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::UnhookWindowsHookEx(hook);
    placement.hook = nullptr;
  }
  return ::CallNextHookEx(hook, code, wparam, lparam);
}

int ShowBox(const std::string& text, const std::string& caption, UINT type) {
  TForm* owner_form = detail::ModalOwner();
  const ::HWND owner = owner_form ? ImplOf(owner_form)->hwnd : nullptr;
  return ::MessageBoxW(owner, win32::Widen(text).c_str(), win32::Widen(caption).c_str(),
                       type | (owner ? 0 : MB_TASKMODAL));
}

}  // namespace

namespace detail {

void ShowErrorBox(const std::string& text, const std::string& caption) {
  ShowBox(text, caption, MB_OK | MB_ICONERROR);
}

void ShowMessageBox(const std::string& text, const std::string& caption, int x, int y) {
  placement.x = x;
  placement.y = y;
  placement.hook =
      ::SetWindowsHookExW(WH_CALLWNDPROCRET, PlaceBoxHook, nullptr, ::GetCurrentThreadId());
  ShowBox(text, caption, MB_OK);
  if (placement.hook) ::UnhookWindowsHookEx(placement.hook);  // the box never came up
  placement.hook = nullptr;
}

}  // namespace detail
}  // namespace platform
