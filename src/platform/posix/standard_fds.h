// Descriptors 0, 1 and 2 as the process found them at start. A program started with one of
// them closed (`orvel 2>&-`, as launchers and daemonising scripts do) would hand that number
// to the next file or socket it opens: the X connection would then be fd 2, and any line a
// library writes to stderr would go into the protocol stream.
#pragma once

namespace platform::posix {

// Which of the three were closed at start.
struct StandardFds {
  bool in_closed = false, out_closed = false, err_closed = false;
};

// Opens each of descriptors 0-2 that is closed on /dev/null (on "/", which takes no writes,
// where /dev/null cannot be opened), so that nothing else can take its number. Call it before
// anything else opens a file or socket.
StandardFds OpenClosedStandardFds();

}  // namespace platform::posix
