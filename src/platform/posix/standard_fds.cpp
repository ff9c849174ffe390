#include "platform/posix/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

namespace {

bool Closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Open returns the lowest free number, which is fd itself once the lower ones are taken.
void Fill(int fd) {
  int opened = open("/dev/null", O_RDWR);
  if (opened < 0) opened = open("/", O_PATH | O_DIRECTORY);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

}  // namespace

StandardFds OpenClosedStandardFds() {
  StandardFds found{Closed(0), Closed(1), Closed(2)};
  if (found.in_closed) Fill(0);
  if (found.out_closed) Fill(1);
  if (found.err_closed) Fill(2);
  return found;
}

}  // namespace platform::posix
