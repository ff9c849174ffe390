// The form as a top-level window of its own class: creation scaled to the dpi, placement,
// the client-area canvas, raising, and the window procedure that feeds the event handlers.
// Implements: TForm, detail::HideForm, detail::FormOnScreen, UpdateFormFont, LayoutButtons,
// RunningOnWine. Not implemented: menus,
// painting handlers (the window paints nothing but its background), forms other than top-level.
#include "platform/win32/internal.h"

namespace platform {

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

int SystemColorBrush(TColor color) {
  switch (color) {
    case TColor::clBtnFace: return COLOR_BTNFACE + 1;
    case TColor::clWindowText: return COLOR_WINDOWTEXT + 1;
  }
  return COLOR_BTNFACE + 1;
}

TForm::Impl* FormOf(::HWND hwnd) {
  return reinterpret_cast<TForm::Impl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void OnTimerMessage(TForm::Impl& form, UINT_PTR id) {
  for (TTimer* timer : form.timers) {
    TTimer::Impl& t = *ImplOf(timer);
    if (t.id != id) continue;
    // A handler still busy (showing its error box, say) is not entered a second time.
    if (!t.enabled || t.in_tick) return;
    t.in_tick = true;
    DispatchEvent(timer->OnTimer, timer);
    // The handler may have freed the timer; only a timer still listed is touched again.
    for (TTimer* still : form.timers) {
      if (ImplOf(still)->id == id) ImplOf(still)->in_tick = false;
    }
    return;
  }
}

void OnCommand(TForm::Impl& form, int control_id, int code) {
  if (code != BN_CLICKED) return;
  for (TButton* button : form.buttons) {
    if (ImplOf(button)->control_id == control_id) {
      DispatchEvent(button->OnClick, button);
      return;
    }
  }
}

void OnDpiChanged(TForm::Impl& form, unsigned dpi, const RECT& suggested) {
  form.dpi = dpi;
  win32::UpdateFormFont(form);
  ::SetWindowPos(form.hwnd, nullptr, suggested.left, suggested.top,
                 suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  win32::LayoutButtons(form);  // also when the suggested size equals the old one
}

LRESULT CALLBACK FormWindowProc(::HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* impl =
        static_cast<TForm::Impl*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    impl->hwnd = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl));
  }
  TForm::Impl* form = FormOf(hwnd);
  if (!form) return ::DefWindowProcW(hwnd, message, wparam, lparam);

  switch (message) {
    case WM_TIMER: OnTimerMessage(*form, wparam); return 0;
    case WM_COMMAND: OnCommand(*form, LOWORD(wparam), HIWORD(wparam)); return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) win32::LayoutButtons(*form);
      return 0;
    case WM_SETFOCUS:
      // The form itself takes no keys; its first control does.
      if (!form->buttons.empty()) ::SetFocus(ImplOf(form->buttons.front())->hwnd);
      return 0;
    case WM_DPICHANGED:
      OnDpiChanged(*form, LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      detail::CloseRequested(*form->self);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      form->hwnd = nullptr;
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

std::wstring RegisterFormClass(const TFormDesign& design) {
  const std::wstring name = L"T" + win32::Widen(design.Name);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof(existing);
  if (::GetClassInfoExW(instance, name.c_str(), &existing)) return name;

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_OWNDC;  // the canvas keeps one client context for the window's life
  wc.lpfnWndProc = FormWindowProc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconW(instance, L"MAINICON");
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, L"MAINICON", IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON),
                                               ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(SystemColorBrush(design.Color)));
  wc.lpszClassName = name.c_str();
  if (!::RegisterClassExW(&wc)) throw Exception(win32::SystemErrorText(::GetLastError()));
  return name;
}

DWORD FormExStyle(const TFormDesign& design) {
  return design.FormStyle == TFormStyle::fsStayOnTop ? WS_EX_TOPMOST : 0;
}

SIZE FrameSize(const TForm::Impl& form) {
  const RECT frame = win32::FrameForClient(ScaleToDpi(form.design.ClientWidth, form.dpi),
                                           ScaleToDpi(form.design.ClientHeight, form.dpi),
                                           kFormStyle, FormExStyle(form.design), form.dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

RECT WindowRect(::HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

void MoveFrame(::HWND hwnd, int left, int top) {
  ::SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SizeFrame(::HWND hwnd, int width, int height) {
  ::SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// HACK: Wine orders only its own windows, so for a window already first among them a raise
// changes nothing and never reaches the X server, and other X clients' always-on-top windows
// stay above it. A hidden always-on-top marker put first makes every raise a real restack.
void StepBelowStackMarker(TForm::Impl& form) {
  if (!form.stack_marker) {
    form.stack_marker = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                          L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          ::GetModuleHandleW(nullptr), nullptr);
  }
  if (form.stack_marker) {
    ::SetWindowPos(form.stack_marker, kWindowStackTop, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

}  // namespace

namespace win32 {

bool RunningOnWine() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

void UpdateFormFont(TForm::Impl& form) {
  const HFONT font = ::CreateFontW(
      ScaleToDpi(form.design.Font.Height, static_cast<int>(form.dpi)), 0, 0, 0, FW_NORMAL, FALSE,
      FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, Widen(form.design.Font.Name).c_str());
  for (TButton* button : form.buttons) {
    ::SendMessageW(ImplOf(button)->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (form.font) ::DeleteObject(form.font);
  form.font = font;
}

void LayoutButtons(TForm::Impl& form) {
  RECT client{};
  ::GetClientRect(form.hwnd, &client);
  const int dpi = static_cast<int>(form.dpi);
  for (TButton* button : form.buttons) {
    const TButton::Impl& b = *ImplOf(button);
    const TRect r = ControlBounds(b.design, form.design.ClientWidth, form.design.ClientHeight, dpi,
                                  client.right, client.bottom);
    ::MoveWindow(b.hwnd, r.Left, r.Top, r.Width(), r.Height(), TRUE);
  }
}

}  // namespace win32

void detail::HideForm(TForm& form) { ::ShowWindow(ImplOf(&form)->hwnd, SW_HIDE); }

bool detail::FormOnScreen(const TForm& form) {
  const ::HWND hwnd = ImplOf(&form)->hwnd;
  return hwnd && ::IsWindowVisible(hwnd);
}

TForm::TForm(TComponent* owner, const TFormDesign& design)
    : TComponent(owner), impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->design = design;
  impl_->dpi = win32::SystemDpi();
  const std::wstring class_name = RegisterFormClass(design);
  const bool default_position = design.Position == TPosition::poDefaultPosOnly;
  const SIZE frame = FrameSize(*impl_);
  // Hidden until the application shows it; the window system picks the first position.
  ::CreateWindowExW(FormExStyle(design), class_name.c_str(), win32::Widen(design.Caption).c_str(),
                    kFormStyle, default_position ? CW_USEDEFAULT : design.Left,
                    default_position ? CW_USEDEFAULT : design.Top, frame.cx, frame.cy, nullptr,
                    nullptr, ::GetModuleHandleW(nullptr), impl_.get());
  if (!impl_->hwnd) throw Exception(win32::SystemErrorText(::GetLastError()));

  // The monitor the window landed on may not have the system's dpi.
  const unsigned window_dpi = win32::WindowDpi(impl_->hwnd);
  if (window_dpi != impl_->dpi) {
    impl_->dpi = window_dpi;
    const SIZE scaled = FrameSize(*impl_);
    SizeFrame(impl_->hwnd, scaled.cx, scaled.cy);
  }
  win32::UpdateFormFont(*impl_);
  impl_->canvas = std::make_unique<TCanvas>(std::make_unique<TCanvas::Impl>());
  ImplOf(impl_->canvas)->dc.dc = ::GetDC(impl_->hwnd);
}

TForm::~TForm() {
  // Buttons and timers are freed after this body by the owner list; their windows and
  // system timers go with this window, so they must not touch it any more.
  for (TButton* button : impl_->buttons) {
    ImplOf(button)->parent = nullptr;
    ImplOf(button)->hwnd = nullptr;
  }
  for (TTimer* timer : impl_->timers) {
    if (impl_->hwnd && ImplOf(timer)->enabled) ::KillTimer(impl_->hwnd, ImplOf(timer)->id);
    ImplOf(timer)->form = nullptr;
  }
  if (impl_->hwnd) {
    ::ReleaseDC(impl_->hwnd, ImplOf(impl_->canvas)->dc.dc);
    ::DestroyWindow(impl_->hwnd);
  }
  if (impl_->stack_marker) ::DestroyWindow(impl_->stack_marker);
  if (impl_->font) ::DeleteObject(impl_->font);
}

void TForm::SetLeft(int left) { MoveFrame(impl_->hwnd, left, WindowRect(impl_->hwnd).top); }
void TForm::SetTop(int top) { MoveFrame(impl_->hwnd, WindowRect(impl_->hwnd).left, top); }

void TForm::SetWidth(int width) {
  const RECT r = WindowRect(impl_->hwnd);
  SizeFrame(impl_->hwnd, width, r.bottom - r.top);
}

void TForm::SetHeight(int height) {
  const RECT r = WindowRect(impl_->hwnd);
  SizeFrame(impl_->hwnd, r.right - r.left, height);
}

int TForm::ClientWidth() const {
  RECT client{};
  ::GetClientRect(impl_->hwnd, &client);
  return client.right;
}

int TForm::ClientHeight() const {
  RECT client{};
  ::GetClientRect(impl_->hwnd, &client);
  return client.bottom;
}

TCanvas* TForm::Canvas() { return impl_->canvas.get(); }

void TForm::BringToFront() {
  if (win32::RunningOnWine()) StepBelowStackMarker(*impl_);
  ::SetWindowPos(impl_->hwnd, kWindowStackTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace platform
