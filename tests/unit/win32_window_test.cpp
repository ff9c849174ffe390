// The form, its button and timers, and the message boxes of the Win32 backend. Needs a desktop:
// under Wine, an X display (CTest gives this test a private Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "GlobalApplication.h"
#include "app/MainUnit1Design.h"
#include "platform/system.h"
#include "platform/win32/internal.h"
#include "settings/Settings.h"

namespace {

using namespace platform;

// The main window's design, under a caption past ASCII.
constexpr TFormDesign kFormDesign = [] {
  // Only the name and caption differ from the program's own form, so the sizes checked below, 665
  // x 354 among them, come from the real design.
  TFormDesign d = design::OrvelForm;
  d.Name = "UnitTestForm";
  d.Caption = "Unit \u2713";
  return d;
}();
constexpr TButtonDesign kButtonDesign = design::Button1;

// Runs the thread's messages until done() holds or the deadline passes.
template <class Done>
bool PumpUntil(Done done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    // done() is asked before the clock, so a condition met late still counts. The wait below ends
    // after 10 ms even without a message, which keeps the deadline checked on an idle queue.
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

RECT Rect(::HWND hwnd) {
  RECT r{};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// A control's bounds in its parent's client coordinates.
TRect ChildBounds(::HWND child) {
  // The rectangle is passed as two points, its corners, from screen to the parent's client area:
  // with that area's origin at 100,100, a child at 150,120 comes out at 50,20.
  RECT r = Rect(child);
  ::MapWindowPoints(nullptr, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

LOGFONTW FontOf(::HWND hwnd) {
  LOGFONTW font{};
  ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof(font),
               &font);
  return font;
}

class Form : public ::testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<TForm>(nullptr, kFormDesign);
    button_ = new TButton(form_.get(), kButtonDesign);
    hwnd_ = ImplOf(form_)->hwnd;
    button_hwnd_ = ImplOf(button_)->hwnd;
    dpi_ = static_cast<int>(win32::WindowDpi(hwnd_));
  }

  // Where the design puts the button in a client area of w x h at this dpi.
  TRect ExpectedButton(int w, int h, int dpi) const {
    // The button keeps its designed gaps of 36 and 22 to the right and bottom edges. At 96 dpi a
    // client area of 1000 x 700 puts it at 843,622 to 964,678. Each length is scaled by itself,
    // because scaling a sum can round differently.
    const int right = w - ScaleToDpi(665 - 629, dpi), bottom = h - ScaleToDpi(354 - 332, dpi);
    return {right - ScaleToDpi(121, dpi), bottom - ScaleToDpi(56, dpi), right, bottom};
  }

  std::unique_ptr<TForm> form_;
  TButton* button_ = nullptr;
  ::HWND hwnd_ = nullptr, button_hwnd_ = nullptr;
  int dpi_ = 96;
};

TEST_F(Form, IsAHiddenTopmostFrameOfTheDesignedClientSize) {
  EXPECT_FALSE(::IsWindowVisible(hwnd_));
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  // All bits of the mask are compared, as WS_OVERLAPPEDWINDOW combines several and a plain truth
  // test would pass with one. WS_CLIPCHILDREN is what keeps drawing on the form off the button.
  EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN);
  EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
  // A class background given as a system colour is stored as its index plus one, so that index 0
  // is not taken for no brush.
  EXPECT_EQ(::GetClassLongPtrW(hwnd_, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  wchar_t caption[32] = {};
  ::GetWindowTextW(hwnd_, caption, 32);
  EXPECT_STREQ(caption, L"Unit \u2713");
  EXPECT_EQ(form_->ClientWidth(), ScaleToDpi(665, dpi_));
  EXPECT_EQ(form_->ClientHeight(), ScaleToDpi(354, dpi_));
}

TEST_F(Form, PlacementAppliesToTheOuterFrameAtOnceWhileHidden) {
  // A negative position is an ordinary coordinate, left of the screen's edge, and must not be
  // clamped. The frame is read back without running messages, so each setter has to act before it
  // returns.
  form_->SetLeft(-40);
  form_->SetTop(30);
  form_->SetWidth(500);
  form_->SetHeight(300);
  const RECT r = Rect(hwnd_);
  EXPECT_EQ(r.left, -40);
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_FALSE(::IsWindowVisible(hwnd_));
}

TEST_F(Form, ButtonIsAStandardPushButtonInTahomaFollowingTheCorner) {
  wchar_t class_name[16] = {};
  ::GetClassNameW(button_hwnd_, class_name, 16);
  EXPECT_EQ(_wcsicmp(class_name, L"Button"), 0) << class_name;
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(button_hwnd_, GWL_STYLE));
  // BS_PUSHBUTTON is 0, so it can be told only by comparing the masked type bits.
  EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
  EXPECT_TRUE(style & WS_TABSTOP);
  const LOGFONTW font = FontOf(button_hwnd_);
  EXPECT_STREQ(font.lfFaceName, L"Tahoma");
  EXPECT_EQ(font.lfHeight, platform::MulDiv(-11, dpi_, 96));
  EXPECT_EQ(ChildBounds(button_hwnd_),
            ExpectedButton(form_->ClientWidth(), form_->ClientHeight(), dpi_));

  form_->SetWidth(1000);
  form_->SetHeight(700);
  EXPECT_EQ(ChildBounds(button_hwnd_),
            ExpectedButton(form_->ClientWidth(), form_->ClientHeight(), dpi_));
}

TEST_F(Form, DpiChangeTakesTheSuggestedFrameAndRescalesTheDesign) {
  const int new_dpi = dpi_ == 144 ? 192 : 144;
  RECT suggested{50, 60, 50 + 900, 60 + 600};  // within the test's 1024 x 768 screen
  ::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(new_dpi, new_dpi),
                 reinterpret_cast<LPARAM>(&suggested));
  const RECT r = Rect(hwnd_);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.right - r.left, 900);
  EXPECT_EQ(r.bottom - r.top, 600);
  EXPECT_EQ(FontOf(button_hwnd_).lfHeight, platform::MulDiv(-11, new_dpi, 96));
  EXPECT_EQ(ChildBounds(button_hwnd_),
            ExpectedButton(form_->ClientWidth(), form_->ClientHeight(), new_dpi));
}

TEST_F(Form, ButtonIsPressedByMouseSpaceAndEnter) {
  int clicks = 0;
  button_->OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, button_);
    ++clicks;
  };
  ::SendMessageW(button_hwnd_, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  ::SendMessageW(button_hwnd_, WM_KEYDOWN, VK_RETURN, 0);
  // A standard button ignores Enter outside a dialog's message loop, so this press counts only if
  // the backend handles the key itself.
  EXPECT_EQ(clicks, 2);
  ::SendMessageW(button_hwnd_, WM_KEYDOWN, VK_SPACE, 0);
  ::SendMessageW(button_hwnd_, WM_KEYUP, VK_SPACE, 0);
  // Space presses on key down and clicks on key up, so both messages are needed for one click.
  EXPECT_EQ(clicks, 3);
}

TEST_F(Form, TimerTicksOnTheLoopAndKeepsGoingAfterAnError) {
  auto* timer = new TTimer(form_.get(), {.Enabled = false, .Interval = 15});
  int ticks = 0;
  timer->OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, timer);
    ++ticks;
    throw std::runtime_error("tick failed");  // no application object: nothing is shown
  };
  timer->SetEnabled(true);
  // Reaching three ticks takes two exceptions survived: none may escape through the system's
  // message dispatch or stop the timer.
  EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; }));
}

// A tick already queued when the timer is switched off, or one that arrives while the handler
// is still busy (inside a modal box's loop, say), does not run the handler.
TEST_F(Form, TimerIgnoresTicksWhenOffOrStillBusy) {
  auto* timer = new TTimer(form_.get(), {.Enabled = false, .Interval = 1000});
  // With the id a WM_TIMER can be sent straight to the window, standing for a tick already queued.
  // Nothing here takes messages from the queue, so the timer's real ticks cannot add to the count.
  const UINT_PTR id = ImplOf(timer)->id;
  int ticks = 0, nested = 0;
  timer->OnTimer = [&](TObject*) {
    ++ticks;
    ++nested;
    ::SendMessageW(hwnd_, WM_TIMER, id, 0);
    --nested;
  };
  ::SendMessageW(hwnd_, WM_TIMER, id, 0);
  EXPECT_EQ(ticks, 0) << "switched off by design";

  timer->SetEnabled(true);
  ::SendMessageW(hwnd_, WM_TIMER, id, 0);
  EXPECT_EQ(ticks, 1) << "the handler's own nested tick is dropped";
  // Back at 0, so the outer call ran to its end. Had the nested tick been let through, the handler
  // would have called itself without end.
  EXPECT_EQ(nested, 0);

  timer->SetEnabled(false);
  ::SendMessageW(hwnd_, WM_TIMER, id, 0);
  EXPECT_EQ(ticks, 1) << "switched off";
}

TEST_F(Form, CanvasDrawsTheClientAreaButNeverTheButton) {
  ::ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  ::UpdateWindow(hwnd_);
  EXPECT_EQ(form_->Canvas()->ClipRect(),
            (TRect{0, 0, form_->ClientWidth(), form_->ClientHeight()}));

  TBitmap picture;
  picture.SetPixelFormat(TPixelFormat::pf24bit);
  picture.SetHeight(2);
  picture.SetWidth(2);
  const COLORREF green = RGB(0, 200, 0);
  for (int i = 0; i < 4; ++i) {
    ::SetPixel(win32::SystemDc(picture.Canvas()->Handle()), i % 2, i / 2, green);
  }
  form_->Canvas()->StretchDraw(form_->Canvas()->ClipRect(), &picture);
  ::GdiFlush();

  const ::HDC dc = win32::SystemDc(form_->Canvas()->Handle());
  EXPECT_EQ(::GetPixel(dc, 5, 5), green);
  EXPECT_EQ(::GetPixel(dc, form_->ClientWidth() - 1, form_->ClientHeight() - 1), green);
  const TRect b = ChildBounds(button_hwnd_);
  // A point on the button. Where the device context clips the child out, GetPixel answers
  // CLR_INVALID, which also differs from green.
  EXPECT_NE(::GetPixel(dc, (b.Left + b.Right) / 2, b.Top + 3), green);
}

struct TestForm : TForm {
  explicit TestForm(TComponent* owner) : TForm(owner, kFormDesign) {}
};

TEST(Application, ClosingTheMainFormEndsTheLoopAndShutDownDestroysIt) {
  TApplication application;
  // Declared after the application, so the global pointer is cleared before the object it points
  // to goes.
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  TestForm* form = nullptr;
  application.CreateForm(form);
  // Kept apart from the form, since form is null by the time the last checks ask about the window.
  const ::HWND hwnd = ImplOf(form)->hwnd;
  bool destroyed = false;
  form->OnDestroy = [&](TObject*) {
    EXPECT_TRUE(::IsWindow(hwnd)) << "OnDestroy runs while the window still exists";
    destroyed = true;
  };

  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  application.Run();  // returns once the close has asked the application to terminate
  EXPECT_TRUE(application.Terminated());
  EXPECT_TRUE(::IsWindow(hwnd));

  application.DestroyForms();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(form, nullptr) << "CreateForm's reference is cleared once the form is gone";
}

// Finds this thread's message box, notes where it is and what it says, then presses OK.
struct BoxWatch {
  // The system's callbacks are plain functions that capture nothing, so what they find is kept in
  // statics. Only seen is reset by a run; the rest may be from an earlier box, which is why each
  // test asserts seen first.
  static inline RECT rect{};
  static inline std::wstring caption, text;
  static inline bool seen = false;

  static BOOL CALLBACK Find(::HWND hwnd, LPARAM) {
    wchar_t name[16] = {};
    ::GetClassNameW(hwnd, name, 16);
    // #32770 is the window class of dialogs, message boxes included. TRUE goes on to the next
    // window; a box not yet visible may not be placed yet and is left for a later poll.
    if (std::wstring_view(name) != L"#32770" || !::IsWindowVisible(hwnd)) return TRUE;
    rect = Rect(hwnd);
    wchar_t buffer[128] = {};
    ::GetWindowTextW(hwnd, buffer, 128);
    caption = buffer;
    ::GetDlgItemTextW(hwnd, 0xFFFF, buffer, 128);  // the box's text control
    text = buffer;
    // Set at the first find, so later polls leave the box alone. OK is posted, not sent, which
    // lets this callback return before the box closes.
    seen = true;
    ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
  }
  static void CALLBACK Poll(::HWND, UINT, UINT_PTR, DWORD) {
    if (!seen) ::EnumThreadWindows(::GetCurrentThreadId(), Find, 0);
  }
  // Runs show() with a thread timer watching for the box it opens.
  template <class Show>
  static void Run(Show show) {
    seen = false;
    // Without a window the system picks the timer id, and KillTimer needs the one returned. The
    // box's own modal loop dispatches the ticks while show() blocks; if no box opens, seen stays
    // false.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, Poll);
    show();
    ::KillTimer(nullptr, timer);
  }
};

TEST(Boxes, CentredOnTheScreenWithCaptionAndText) {
  BoxWatch::Run([] { detail::ShowMessageBox("ERROR:  no CorVnae.ini found", "Orvel", -1, -1); });
  ASSERT_TRUE(BoxWatch::seen);
  EXPECT_EQ(BoxWatch::caption, L"Orvel");
  EXPECT_EQ(BoxWatch::text, L"ERROR:  no CorVnae.ini found");
  const RECT r = BoxWatch::rect;
  EXPECT_EQ(r.left, (::GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
  EXPECT_EQ(r.top, (::GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
}

TEST(Boxes, PlacedAtTheGivenPoint) {
  BoxWatch::Run([] { detail::ShowMessageBox("placed", "Orvel", 30, 40); });
  ASSERT_TRUE(BoxWatch::seen);
  EXPECT_EQ(BoxWatch::rect.left, 30);
  EXPECT_EQ(BoxWatch::rect.top, 40);
}

TEST(Boxes, ErrorBoxCarriesTheTextAndCaption) {
  BoxWatch::Run([] { detail::ShowErrorBox("Gr\u00f6\u00dfe nicht m\u00f6glich.", "Orvel"); });
  ASSERT_TRUE(BoxWatch::seen);
  EXPECT_EQ(BoxWatch::caption, L"Orvel");
  EXPECT_EQ(BoxWatch::text, L"Gr\u00f6\u00dfe nicht m\u00f6glich.");
}

TEST(Boxes, MissingSettingsFileIsReportedInTheProgramsOwnWords) {
  // The test program's folder holds no Corvane.ini, as a fresh install would not.
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  TForm form(nullptr, kFormDesign);
  ASSERT_FALSE(FileExists(ExecutableFolder() + "Corvane.ini"));
  BoxWatch::Run([&] { LoadPlacementSettings(form); });
  ASSERT_TRUE(BoxWatch::seen);
  EXPECT_EQ(BoxWatch::text, L"ERROR:  no CorVnae.ini found");
  EXPECT_EQ(BoxWatch::caption, win32::Widen(application.Title()));
  EXPECT_FALSE(::IsWindowVisible(ImplOf(&form)->hwnd)) << "the box comes before the window is shown";
}

struct FailingForm : TForm {
  explicit FailingForm(TComponent* owner) : TForm(owner, kFormDesign) {
    // The TForm part is complete by now, so its destructor runs during unwinding while this
    // class's does not.
    throw Exception("No room for the form");
  }
};

TEST(Application, AFormThatFailsToConstructShowsTheErrorBoxAndLeavesNothingToRun) {
  TApplication application;
  const orvel_test::GlobalApplication global(application);
  application.Initialize();
  FailingForm* form = nullptr;
  BoxWatch::Run([&] { application.CreateForm(form); });
  ASSERT_TRUE(BoxWatch::seen);
  // The thrown text has no full stop; the box adds it.
  EXPECT_EQ(BoxWatch::text, L"No room for the form.");
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(application.MainForm(), nullptr);
  application.Run();  // returns at once: there is no main form to run
}

}  // namespace

// HACK: Wine gives each process the display of the desktop it first uses, and a desktop the
// display of the process that first used it. Other tests running without a display may already
// have taken the default desktop, so under Wine the tests run in a child process started on a
// desktop of its own.
namespace {

constexpr std::wstring_view kDesktopPrefix = L"orvel-window-test-";

bool OnOwnDesktop() {
  wchar_t name[64] = {};
  ::GetUserObjectInformationW(::GetThreadDesktop(::GetCurrentThreadId()), UOI_NAME, name,
                              sizeof(name), nullptr);
  return std::wstring_view(name).starts_with(kDesktopPrefix);
}

int RunOnOwnDesktop() {
  std::wstring desktop = std::wstring(kDesktopPrefix) + std::to_wstring(::GetCurrentProcessId());
  // 2 marks a failure to start the child, apart from the 0 or 1 that RUN_ALL_TESTS returns.
  if (!::CreateDesktopW(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr)) return 2;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop.data();
  // The child writes to this process's own output and error streams; for that the handles must
  // also be inherited, hence the TRUE passed to CreateProcessW.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // A copy, because CreateProcessW may write into the command line. Its text is passed on
  // unchanged, so the child runs with the same arguments.
  std::wstring command_line = ::GetCommandLineW();
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
    return 2;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD exit_code = 2;
  ::GetExitCodeProcess(child.hProcess, &exit_code);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return static_cast<int>(exit_code);
}

}  // namespace

int main(int argc, char** argv) {
  // The child finds itself on the prefixed desktop and goes on to the tests, which ends the chain
  // after one start. This comes before any test makes a window, as the first desktop used settles
  // the display.
  if (platform::win32::RunningOnWine() && !OnOwnDesktop()) return RunOnOwnDesktop();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
