// Whether a top-level window is above every other window where it shows, known
// from the X server's stacking and kept until a window on the root is mapped, unmapped,
// moved, restacked or reparented (the root's SubstructureNotify): so on a still desktop the
// once-a-second raise asks nothing.
#pragma once

#include <X11/Xlib.h>

namespace platform::x11 {

// Whether window's frame is shown and nothing shown is stacked above it where it lies (a
// compositor's overlay covers it). One query of the stacking after each change of it, none
// while it stays.
bool AboveAllOthers(Window window);

}  // namespace platform::x11
