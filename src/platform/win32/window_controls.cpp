// The form's controls: a standard push button and window-system timers.
// Implements: TButton (a BUTTON child window, pressed by mouse, Space or Enter) and TTimer
// (SetTimer on the owning form's window). Not implemented: timers owned by anything but a form.
#include <algorithm>

#include "platform/win32/internal.h"

#include <commctrl.h>  // after windows.h, which it needs

namespace platform {

namespace {

constexpr UINT_PTR kButtonKeysSubclass = 1;

// Space presses a focused button by itself; Enter does so only inside dialogs, so add it here.
// Not a repeat (the key was already down): that Enter may have been pressed on a message box
// that closed on it, and is held as this window takes the focus.
LRESULT CALLBACK ButtonKeysProc(::HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR) {
  if (message == WM_KEYDOWN && wparam == VK_RETURN) {
    if (HIWORD(lparam) & KF_REPEAT) return 0;
    ::SendMessageW(::GetParent(hwnd), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(hwnd), BN_CLICKED),
                   reinterpret_cast<LPARAM>(hwnd));
    return 0;
  }
  if (message == WM_CHAR && wparam == L'\r') return 0;
  return ::DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

TButton::TButton(TForm* parent, const TButtonDesign& design)
    : TComponent(parent), impl_(std::make_unique<Impl>()) {
  TForm::Impl& form = *ImplOf(parent);
  impl_->parent = parent;
  impl_->design = design;
  impl_->control_id = form.next_control_id++;
  impl_->hwnd =
      ::CreateWindowExW(0, L"BUTTON", win32::Widen(design.Caption).c_str(),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, form.hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(impl_->control_id)),
                        ::GetModuleHandleW(nullptr), nullptr);
  if (!impl_->hwnd) throw Exception(win32::SystemErrorText(::GetLastError()));
  ::SetWindowSubclass(impl_->hwnd, ButtonKeysProc, kButtonKeysSubclass, 0);

  // Tab order is the order of child windows, so the list and the window stack agree.
  const auto at =
      std::upper_bound(form.buttons.begin(), form.buttons.end(), design.TabOrder,
                       [](int order, TButton* b) { return order < ImplOf(b)->design.TabOrder; });
  const ::HWND before = at == form.buttons.begin() ? kWindowStackTop : ImplOf(*(at - 1))->hwnd;
  form.buttons.insert(at, this);
  ::SetWindowPos(impl_->hwnd, before, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  ::SendMessageW(impl_->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(form.font), FALSE);
  win32::LayoutButtons(form);
}

TButton::~TButton() {
  if (!impl_->parent) return;  // the parent window took this one with it
  std::erase(ImplOf(impl_->parent)->buttons, this);
  ::RemoveWindowSubclass(impl_->hwnd, ButtonKeysProc, kButtonKeysSubclass);
  ::DestroyWindow(impl_->hwnd);
}

namespace {

void ApplyTimer(TTimer::Impl& t) {
  if (!t.form || !ImplOf(t.form)->hwnd) return;
  const ::HWND hwnd = ImplOf(t.form)->hwnd;
  ::KillTimer(hwnd, t.id);
  if (t.enabled && t.interval_ms > 0 && !::SetTimer(hwnd, t.id, t.interval_ms, nullptr)) {
    t.enabled = false;
    throw Exception(win32::SystemErrorText(::GetLastError()));
  }
}

}  // namespace

TTimer::TTimer(TComponent* owner, const TTimerDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  auto* form = dynamic_cast<TForm*>(owner);
  if (!form) throw Exception("A timer needs a form as its owner");
  impl_->form = form;
  impl_->id = ImplOf(form)->next_timer_id++;
  impl_->interval_ms = design.Interval;
  SetEnabled(design.Enabled);
  ImplOf(form)->timers.push_back(this);  // last: a throw above leaves the form untouched
}

TTimer::~TTimer() {
  if (!impl_->form) return;
  if (ImplOf(impl_->form)->hwnd) ::KillTimer(ImplOf(impl_->form)->hwnd, impl_->id);
  std::erase(ImplOf(impl_->form)->timers, this);
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == impl_->enabled) return;
  impl_->enabled = enabled;
  ApplyTimer(*impl_);
}

bool TTimer::Enabled() const { return impl_->enabled; }

void TTimer::SetInterval(unsigned interval_ms) {
  if (interval_ms == impl_->interval_ms) return;
  impl_->interval_ms = interval_ms;
  ApplyTimer(*impl_);
}

unsigned TTimer::Interval() const { return impl_->interval_ms; }

}  // namespace platform
