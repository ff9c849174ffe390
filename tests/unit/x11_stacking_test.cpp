// The root's stacking as the raise reads it, on a real X server, while another client's
// windows come and go as a window manager's frames do when a window closes: a window that
// went between the query of the root's children and the look at it is no error of ours.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/x11/loop_connection.h"
#include "platform/x11/window_manager.h"

namespace {

using namespace platform;

// Another client that makes and destroys top-level windows until it is killed.
pid_t StartChurn() {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) _exit(1);
  const Window root = DefaultRootWindow(dpy);
  for (;;) {
    Window windows[16];
    for (Window& w : windows) {
      w = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
      XMapWindow(dpy, w);
    }
    XSync(dpy, False);
    for (Window w : windows) XDestroyWindow(dpy, w);
    XSync(dpy, False);
  }
}

TEST(X11Stacking, WindowsDestroyedWhileTheStackIsReadRaiseNoError) {
  const pid_t churn = StartChurn();  // before our connection, which the child must not share
  ASSERT_GT(churn, 0);
  Display* dpy = x11::Dpy();
  std::string error;
  int reads = 0;
  for (; reads < 500 && error.empty(); ++reads) {
    x11::RootStack(dpy, x11::Root());
    XSync(dpy, False);
    error = x11::TakeUntrappedError();
  }
  const bool churned_throughout = waitpid(churn, nullptr, WNOHANG) == 0;
  kill(churn, SIGKILL);
  waitpid(churn, nullptr, 0);
  EXPECT_EQ(error, "") << "after " << reads << " reads of the stack";
  EXPECT_TRUE(churned_throughout) << "the other client could not make its windows";
}

}  // namespace
