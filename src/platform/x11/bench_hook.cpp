// The benchmark's hook into the X11 backend (bench_hook.h); the program never links to it.
#include "platform/x11/bench_hook.h"

#include "platform/backend.h"
#include "platform/x11/loop_connection.h"
#include "platform/x11/route_root_screen.h"
#include "platform/x11/window_form.h"

namespace platform::x11::bench {

Display* Connection() { return TryDpy(); }

void ShowForm(TForm& form) { ImplOf(&form)->Show(); }

bool FormViewable(const TForm& form) { return detail::FormOnScreen(form); }

void ScreenChanged() { RootScreen::Get().Doubt(); }

void LeaveCopiesToStretch(bool leave) { RootScreen::Get().SetDeferring(leave); }

}  // namespace platform::x11::bench
