// TApplication without a window system, its loop, and the message boxes.
// Implements: Run shows the main form and runs timers on the main loop's schedule until
// Terminate; boxes write "caption: text" to stderr and return at once, as if OK were pressed.
// Does not: wait for input (there is none): with no timer running the loop ends, saying so.
// Every definition here and in the other files of null/ is qualified, so one that no longer
// matches its declaration is a compile error, not a new overload.
#include <poll.h>

#include <cstdio>

#include "platform/backend.h"
#include "platform/null/internal.h"

using platform::TApplication;

void platform::detail::StartWindowSystem() {}  // nothing to open
void platform::detail::ShutDownWindowSystem() {}

void platform::detail::ShowErrorBox(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void platform::detail::ShowMessageBox(const std::string& text, const std::string& caption, int,
                                      int) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

void platform::null::RunMainLoop(const std::function<bool()>& done) {
  while (!done()) {
    const std::int64_t turn_ms = posix::MonotonicNowMs();
    while (!done()) {
      const posix::TimerRegistry::Callback on_tick = posix::LoopTimers().TakeDue(turn_ms, posix::MonotonicNowMs());
      if (!on_tick) break;
      on_tick();
    }
    if (done()) return;
    const int timeout_ms = posix::LoopTimers().TimeoutMs(posix::MonotonicNowMs());
    if (timeout_ms < 0) {
      std::fprintf(stderr, "orvel: no timer runs and there is no input: the loop ends.\n");
      return;
    }
    poll(nullptr, 0, timeout_ms);
  }
}

void platform::null::Click(TButton& button) {
  // A copy, so a handler that frees the button does not pull the function from under us.
  const TNotifyEvent handler = button.OnClick;
  DispatchEvent(handler, &button);
}

void platform::null::RequestClose(TForm& form) { detail::CloseRequested(form); }

void TApplication::SetMainFormOnTaskBar(bool) {}

void TApplication::Run() {
  TForm* main = MainForm();
  if (!main) return;
  ImplOf(main)->on_screen = true;
  null::RunMainLoop([this] { return terminated_; });
}

void TApplication::Terminate() { terminated_ = true; }
