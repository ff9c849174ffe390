// The portal's plumbing on the session bus, apart from the ScreenCast handshake's steps.
// Implements: the connection; one method call and one request pending at a time, a request's
// Response subscribed (on the handle path the portal derives from our unique name and the
// request's token, from the portal's own unique name only) before the request is sent;
// signals from the portal; one deadline for whatever the desktop owes us, on a timer
// descriptor; a blocking call with a deadline of its own. Does not implement: the early
// portals that chose request paths of their own.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/capture/portal/sd_bus.h"

namespace platform::portal {

// The portal's well-known name on the session bus.
inline constexpr const char* kPortal = "org.freedesktop.portal.Desktop";

// Arms timer descriptor fd to expire once, `after` from now (at least 1 ms).
void ArmTimer(int fd, std::chrono::milliseconds after);
void DisarmTimer(int fd);

// Calls `call` and waits at most `within` for its reply, which `reply` reads; the bus's
// connection and greeting are waited for within the same time (sd-bus alone would wait 90 s
// for a bus daemon that never answers). "" or, to follow the bus's name, "did not answer
// within 3 s" or "could not be asked (why)".
std::string CallWithin(sd_bus* bus, sd_bus_message* call, std::chrono::milliseconds within,
                       const std::function<void(sd_bus_message*)>& reply);

class PortalBus {
 public:
  using Answer = std::function<void(sd_bus_message*)>;

  // `deadline`: how long the desktop may take over each call or request.
  explicit PortalBus(std::chrono::milliseconds deadline) : deadline_(deadline) {}
  ~PortalBus() { Close(); }
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // Connects to the session bus and makes the deadline's timer; "" or why not.
  std::string Open();
  // Forgets everything pending and disconnects; safe to call twice.
  void Close();

  sd_bus* bus() const { return bus_; }
  int BusFd() const;
  int DeadlineFd() const { return deadline_fd_; }

  // The portal's owner, the unique name its first reply came from: only it speaks for the
  // desktop, though anyone on the bus can send to our paths.
  void SetOwner(std::string owner) { owner_ = std::move(owner); }
  bool FromPortal(sd_bus_message* m) const;

  // A method call to the portal's object, for the caller to fill with its arguments (null
  // with *r set when it cannot be made).
  sd_bus_message* NewCall(const char* interface, const char* method, int* r) const;
  // Sends a call that wants no reply, and flushes it out at once.
  void Tell(const char* path, const char* interface, const char* method);
  // A fresh token for a request's handle_token option.
  std::string NextToken() { return "orvel" + std::to_string(++token_serial_); }
  unsigned TokenSerial() const { return token_serial_; }

  // Sends `call` (the caller keeps its reference); `reply` reads its reply, an error reply
  // included, within the deadline. A negative errno when it cannot be sent.
  int Call(sd_bus_message* call, Answer reply);
  // Sends the request `call`, whose options carry handle_token `token`: `response` reads the
  // Response the portal sends from its own name, within the deadline; `refused` the error
  // reply to the call. With `deadline_until_reply` the deadline ends at the call's reply: the
  // answer then is the user's, who may take their time.
  int Request(sd_bus_message* call, const std::string& token, Answer response, Answer refused,
              bool deadline_until_reply);
  // Listens for the portal's signal `member` of `interface` on `path` until Forget().
  int Subscribe(const char* path, const char* interface, const char* member, Answer signal);
  // Drops the pending call, request and subscription, and their deadline.
  void Forget();

  // Handles a deadline passed and whatever the bus has delivered, without waiting; "" or
  // why the portal can no longer be talked to.
  std::string Dispatch();

 private:
  struct Pending {
    sd_bus_slot* slot = nullptr;
    Answer answer;
    void Drop();
  };
  static int OnReply(sd_bus_message* m, void* data, sd_bus_error*);
  static int OnResponse(sd_bus_message* m, void* data, sd_bus_error*);
  static int OnSignal(sd_bus_message* m, void* data, sd_bus_error*);
  std::string RequestPath(const std::string& token) const;
  void ArmDeadline();
  void Answered(Answer answer, sd_bus_message* m);

  std::chrono::milliseconds deadline_;
  sd_bus* bus_ = nullptr;
  int deadline_fd_ = -1;
  bool deadline_armed_ = false;
  std::string owner_;
  unsigned token_serial_ = 0;
  Pending call_, response_, signal_;
};

}  // namespace platform::portal
