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

}  // namespace platform::x11::bench
