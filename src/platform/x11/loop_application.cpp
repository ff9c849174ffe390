// TApplication on X, and the window system's start and end: the connection opens in
// Initialize, Run maps the main form and loops, and the display closes from TApplication's
// destructor once the forms and everything drawn on the display are gone.
#include "platform/backend.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/loop_events.h"
#include "platform/x11/window_form.h"

namespace platform {

namespace detail {

void StartWindowSystem() { x11::Dpy(); }

void ShutDownWindowSystem() { x11::CloseDisplay(); }

}  // namespace detail

// The main window is an ordinary top-level window with its own taskbar entry either way.
void TApplication::SetMainFormOnTaskBar(bool) {}

void TApplication::Run() {
  TForm* main = MainForm();
  if (!main) return;
  // X has no start-up show request, so the main form is shown normally.
  ImplOf(main)->Show();
  x11::RunMainLoop([this] { return terminated_; }, x11::MainWindowGone);
}

void TApplication::Terminate() { terminated_ = true; }

}  // namespace platform
