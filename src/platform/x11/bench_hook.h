// What the tick benchmark may use of the X11 backend, and nothing else may: the connection
// for its round trips, and showing forms that are not the main one.
#pragma once

#include <X11/Xlib.h>

#include "platform/forms.h"

namespace platform::x11::bench {

// The program's X connection, opened if need be; nullptr when there is no display.
Display* Connection();
// Maps a form's window, as Run does for the main form.
void ShowForm(TForm& form);
// Whether the form's window is mapped now (as the loop has seen it).
bool FormViewable(const TForm& form);
// The next copy from the screen is made as if something had been drawn there.
void ScreenChanged();
// Whether a copy of a whole picture is left to the stretch that reads it (the default), or
// made at once, as two passes.
void LeaveCopiesToStretch(bool leave);

}  // namespace platform::x11::bench
