// The ScreenCast portal handshake (org.freedesktop.portal.ScreenCast on the session bus), the
// way GNOME, KDE Plasma and other desktops share a monitor: CreateSession, SelectSources (one
// monitor, pointer hidden when the desktop can hide it, nothing remembered), Start (the desktop
// asks the user which monitor), OpenPipeWireRemote. Every step is asynchronous and driven from
// Dispatch() on the GUI thread. Does not implement restore tokens, windows or virtual sources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform::portal {

class ScreenCastPortal {
 public:
  // Whether the portal service (org.freedesktop.portal.Desktop) runs on the session bus or
  // can be started there. Asks only the bus daemon, which answers at once; *why_not says
  // what is missing otherwise.
  static bool Offered(std::string* why_not);

  // Connects to the session bus and sends the first request; never waits for the desktop.
  ScreenCastPortal();
  // Closes the screen-sharing session, so the desktop stops sharing at once.
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // The bus connection's descriptor, watched for input; -1 when there is no bus.
  int Fd() const;
  // Handles whatever the bus has delivered, without waiting.
  void Dispatch();

  // True from the moment the desktop is asked to start sharing until the user has answered.
  bool AwaitingUser() const;
  // True once the user has chosen a monitor and the desktop has opened PipeWire for it.
  bool Started() const;
  // The PipeWire remote's descriptor, handed over once (-1 afterwards or before Started()).
  int TakePipeWireFd();
  // The PipeWire node of the shared monitor.
  std::uint32_t NodeId() const;

  // Non-empty once the handshake or the session has failed for good, in plain words.
  std::string Error() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::portal
