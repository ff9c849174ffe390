// TApplication on X: the connection comes up in Initialize, Run maps the main form and loops.
// The display is closed at exit, after main has destroyed the forms (see connection.cpp).
#include "platform/forms.h"
#include "platform/x11/connection.h"
#include "platform/x11/event_loop.h"
#include "platform/x11/form_impl.h"

namespace platform {

void TApplication::Initialize() { x11::Dpy(); }

// The main window is an ordinary top-level window with its own taskbar entry either way.
void TApplication::SetMainFormOnTaskBar(bool) {}

void TApplication::Run() {
  // X has no start-up show request, so the main form is shown normally.
  if (TForm* main = MainForm()) main->impl()->Show();
  x11::RunMainLoop([this] { return terminated_; });
}

void TApplication::Terminate() { terminated_ = true; }

}  // namespace platform
