// Installed only in the tests' private GNOME session: its Eval answers the tests' questions
// about windows (stacking, focus, frames) that the X server cannot see for Wayland windows.
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
