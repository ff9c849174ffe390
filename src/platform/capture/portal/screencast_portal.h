// The ScreenCast portal handshake (org.freedesktop.portal.ScreenCast on the session bus), the
// way GNOME, KDE Plasma and other desktops share a monitor: CreateSession, SelectSources (one
// monitor, pointer hidden when the desktop can hide it, the choice remembered from version 4
// on), Start (the desktop asks the user which monitor, unless a remembered choice is
// restored), OpenPipeWireRemote. Every step is asynchronous and driven from Dispatch() on the
// GUI thread; each but the user's own answer has a deadline, kept by a timer descriptor the
// loop watches. Does not implement windows or virtual sources.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::portal {

struct PortalOptions {
  // The window the desktop's dialog belongs to, in the portal's own words ("x11:" and the XID
  // in hex); asked for when the dialog is about to come, "" for none.
  std::function<std::string()> parent_window;
  // Where the restore token is kept between starts; "" remembers nothing.
  std::string token_path;
  // How long the desktop may take over each step other than the user's answer.
  std::chrono::milliseconds step_deadline{20000};
  // With a remembered choice sent, how long Start may go unanswered before the desktop is
  // taken to ask the user after all. It answers a restore in 20-40 ms (KDE, GNOME); its
  // dialog, without one, maps after 30-200 ms (GNOME) or 700-900 ms (KDE).
  std::chrono::milliseconds restore_grace{300};
};

class ScreenCastPortal {
 public:
  // Whether the portal service (org.freedesktop.portal.Desktop) runs on the session bus or
  // can be started there. Asks only the bus daemon, which answers at once; *why_not says
  // what is missing otherwise.
  static bool Offered(std::string* why_not);

  // Connects to the session bus and sends the first request; never waits for the desktop.
  explicit ScreenCastPortal(PortalOptions options = {});
  // Closes the screen-sharing session, so the desktop stops sharing at once.
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // The descriptors to watch for input (the bus, the timers of the deadline and the grace);
  // all exist from construction on and stay open until destruction.
  std::vector<int> Fds() const;
  // Handles whatever the bus has delivered and any deadline passed, without waiting.
  void Dispatch();

  // True while the desktop may be asking the user which monitor to share: from the moment it
  // is asked to start sharing until it has answered, or, when a remembered choice was sent
  // (which the desktop restores without asking), only once restore_grace has passed unanswered.
  bool AwaitingUser() const;
  // True once the user has chosen a monitor and the desktop has opened PipeWire for it.
  bool Started() const;
  // The PipeWire remote's descriptor, handed over once (-1 afterwards or before Started()).
  int TakePipeWireFd();
  // The PipeWire node of the shared monitor.
  std::uint32_t NodeId() const;

  // Ends the screen-sharing session now (the stream it fed is gone); later answers are ignored.
  void EndSession();

  // Non-empty once the handshake or the session has failed for good, in plain words.
  std::string Error() const;
  // What the user should hear of that does not end the session (the choice that could not be
  // kept), once: "" afterwards, and when there is nothing.
  std::string TakeNotice();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::portal
