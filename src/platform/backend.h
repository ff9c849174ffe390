// The contract between the shared platform layer and a backend: everything a backend
// defines, grouped, and the rules every backend keeps. A new backend's author reads this file;
// the declarations it names live in forms.h, graphics.h and system.h, which program code sees.
//
// A backend is a folder under src/platform/ (x11/, win32/, null/) picked by the CMake cache
// option ORVEL_BACKEND, one of ORVEL_BACKENDS in CMakeLists.txt, which includes the folder's
// backend.cmake: that file adds the backend's sources to orvel_platform (target_sources) and
// its libraries (target_link_libraries), and nothing else builds them. OS services come from
// posix/ (posix.cmake, on every POSIX system) or win32/. Capture sources that read a screen
// the window system does not hold live in capture/, apart from any backend (frame_source.h);
// a backend that uses them includes their CMake files from its own. Each file opens with a
// comment on what it implements and what it does not. null/ has no window system: its
// definitions are qualified and its tests run the program, so a change of this contract
// that it misses fails its build (the null preset, built in CI).
//
// What a backend defines
//   Process, paths, files (system.h; posix/ or win32/): StartUp, ParamStr, ParamCount,
//     ExtractFilePath, ForceDirectories, FileExists; detail::GetProfileString and
//     detail::GetProfileStrings below.
//   Window system (this file): detail::StartWindowSystem, detail::ShutDownWindowSystem,
//     detail::ShowErrorBox, detail::ShowMessageBox, detail::HideForm, detail::FormOnScreen,
//     detail::OpenScreenSource and the ScreenSource classes it hands out.
//   TApplication (forms.h): SetMainFormOnTaskBar, Run, Terminate. Run shows the main form
//     and loops until Terminate; with no main form it returns at once.
//   TForm: the constructor (hidden window, design scaled to the display's dpi), destructor,
//     SetLeft, SetTop, SetWidth, SetHeight, ClientWidth, ClientHeight, Canvas, BringToFront,
//     and struct TForm::Impl.
//   TButton: constructor, destructor, struct TButton::Impl; clicks call OnClick through
//     DispatchEvent. Its bounds come from ControlBounds (layout.h).
//   TTimer: constructor, destructor, SetEnabled, Enabled, SetInterval, Interval, struct
//     TTimer::Impl; ticks call OnTimer through DispatchEvent.
//   Drawing (graphics.h): GetWindowDC, GetDesktopWindow, ReleaseDC, BitBlt; struct
//     DeviceContext (what an HDC points to) and, where handles are objects, struct WindowRef;
//     TCanvas (constructor from its Impl, destructor, Handle, ClipRect, StretchDraw) and
//     TBitmap (all of it), with struct TCanvas::Impl and TBitmap::Impl.
//
// What the shared layer gives a backend (application.cpp, layout.cpp, inifiles.cpp)
//   DispatchEvent, detail::ReportError, detail::IsMainForm, detail::CloseRequested,
//   detail::ModalOwner, ImplOf, MulDiv, ScaleToDpi, AnchoredBounds, ControlBounds; and
//   TApplication's Initialize, CreateForm, DestroyForms, HandleException, the destructor.
//
// Rules every backend keeps
//   - A tick is never re-entered: everything runs on the GUI thread, and a timer's handler
//     is not entered again while it runs, even when it shows a modal box (X11's box loop runs
//     no timers; Win32 drops the busy timer's WM_TIMER; null's boxes return at once).
//     Watched fds (x11::WatchFd) are served between ticks, never inside one.
//   - Errors reach one funnel: a failing platform call throws platform::Exception; an event
//     handler runs through DispatchEvent, whose catch shows the error box; an error that
//     arrives on its own (an X error no trap waited for) goes to detail::ReportError. Form
//     construction in CreateForm runs inside the funnel too.
//   - Ownership: the backend owns its window-system connection (the X display, opened by
//     StartWindowSystem) and every window, picture and context it creates; each is freed
//     once, by its owner, and freeing is safe twice. A form owns its window, its canvas and
//     its controls' windows; a TBitmap owns its picture; the caller of GetWindowDC owns the
//     screen context until ReleaseDC.
//   - Teardown order: DestroyForms (each OnDestroy, then the forms), then the application's
//     other components, then ShutDownWindowSystem, from TApplication's destructor. Nothing
//     of the window system is closed at exit or by a static destructor.
//
// The seams for capture sources and other clients
//   - ScreenSource / OpenScreenSource (below): where GetWindowDC(nullptr) reads the screen.
//   - FrameSource (capture/frame_source.h): a source that delivers frames on its own into
//     client memory, with descriptors to watch, naming the shared memory a frame sits in
//     (LatestInfo) and keeping a buffer another process reads (Hold/Release); a backend puts
//     it behind a ScreenSource.
//   - The fd watch: posix::FdWatchList (posix/fd_watch.h), which the X11 main loop waits on
//     beside its X connection, offered as x11::WatchFd / x11::UnwatchFd (x11/loop_events.h).
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/graphics.h"

namespace platform {

namespace detail {

// The backend's state behind a TForm, TButton, TTimer, TCanvas or TBitmap. Program code has
// no such door: the pointer is private, and this accessor is its one friend.
struct ImplAccess {
  template <class T>
  static auto* Of(T* object) {
    return object->impl_.get();
  }
};

}  // namespace detail

template <class T>
auto* ImplOf(T* object) {
  return detail::ImplAccess::Of(object);
}
template <class T>
auto* ImplOf(const std::unique_ptr<T>& object) {
  return detail::ImplAccess::Of(object.get());
}

namespace detail {

// --- Defined by the backend -------------------------------------------------------------

// Brings the window system up (TApplication::Initialize); on failure says why on stderr and
// ends the process with code 1. ShutDownWindowSystem closes it after the forms are gone;
// safe twice, and when it was never started.
void StartWindowSystem();
void ShutDownWindowSystem();

// Modal box: the text with an error icon and one OK button, centred on the screen.
void ShowErrorBox(const std::string& text, const std::string& caption);

// Modal box: the text and one OK button at x, y; -1, -1 centres it on the screen.
void ShowMessageBox(const std::string& text, const std::string& caption, int x, int y);

// Hides a form's window (a close of any form but the main one).
void HideForm(TForm& form);
// Whether the form's window is on the screen now.
bool FormOnScreen(const TForm& form);

// The profile-string read: the value of key in section, at most buffer_chars - 1 characters,
// or fallback when the file, section or key is missing.
std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback,
                             std::size_t buffer_chars);
// The same for several keys of one section, each with its fallback, answered in that order
// from one read of the file (where the reader is the system's, as many reads as it takes).
std::vector<std::string> GetProfileStrings(const std::string& path, const std::string& section,
                                           const std::vector<std::string>& keys,
                                           const std::vector<std::string>& fallbacks,
                                           std::size_t buffer_chars);

// Where the screen context reads from. The factory OpenScreenSource picks one each time the
// screen context is taken (GetWindowDC(nullptr)); the context owns it until ReleaseDC, and
// BitBlt from that context is the source's CopyTo. Today: the X root window (XCopyArea into
// the picture), a FrameSource on a Wayland session (below), and the Win32 screen DC.
//
// On a Wayland session the X11 backend takes the first capture route of its table that
// serves (x11/route_table.cpp) and puts its FrameSource behind a ScreenSource
// (x11/route_frame_screen_source.h): the source's Fds() are watched with x11::WatchFd and
// Dispatch()ed between ticks, and CopyTo puts the asked rectangle of its Latest() frame (a
// FrameView, capture/frame_view.h) into dest's picture through MIT-SHM (the frame's own
// buffer attached by descriptor and held until the server is done, or a segment of ours;
// XPutImage where the server takes none) and returns at once, never waiting for a frame
// (nothing when the picture holds that frame already; the plain background before the
// first, and when no route serves).
class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // Copies width x height pixels at (src_x, src_y) of the screen as the program sees it (the
  // primary display's top-left is 0, 0) into dest at (x, y). False when nothing was copied.
  virtual bool CopyTo(HDC dest, int x, int y, int width, int height, int src_x, int src_y) = 0;
};

std::unique_ptr<ScreenSource> OpenScreenSource();

// --- Defined by the shared layer (application.cpp) --------------------------------------

// An error that no event handler raised (an X error no trap waited for, a failure in a
// watched fd's callback): shown in the standard error box, or on stderr with no application.
void ReportError(const std::exception& error);

bool IsMainForm(const TForm& form);

// The window system asks to close a form: the main form ends the application (the window
// itself goes at shut-down), any other form is hidden.
void CloseRequested(TForm& form);

// The owner a modal box gets: the main form while it is on the screen, else none.
TForm* ModalOwner();

}  // namespace detail

}  // namespace platform
