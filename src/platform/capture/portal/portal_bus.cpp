// The portal's plumbing on the session bus, through sd-bus: see portal_bus.h.
#include "platform/capture/portal/portal_bus.h"

#include <cerrno>
#include <cstring>

#include <sys/timerfd.h>
#include <unistd.h>

namespace platform::portal {
namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// Rounded up, so a short wait never reads as "0 s": 1500 ms gives (1500 + 999) / 1000 = 2 s.
std::string Seconds(std::chrono::milliseconds ms) { return std::to_string((ms.count() + 999) / 1000) + " s"; }

}  // namespace

void ArmTimer(int fd, std::chrono::milliseconds after) {
  // A zero it_value would disarm the timer, so a wait of zero or less becomes 1 ms and still
  // expires.
  const auto ms = after.count() > 0 ? after.count() : 1;
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = (ms % 1000) * 1000000L;
  if (fd >= 0) timerfd_settime(fd, 0, &when, nullptr);
}

void DisarmTimer(int fd) {
  const itimerspec never{};
  if (fd >= 0) timerfd_settime(fd, 0, &never, nullptr);  // also clears an expiry not yet read
}

// Blocks the caller by driving the bus itself, so other handlers due on this bus may run
// meanwhile. An error reply counts as an answer too: reply gets the message and the result is
// empty, so reply must check for it.
std::string CallWithin(sd_bus* bus, sd_bus_message* call, std::chrono::milliseconds within,
                       const std::function<void(sd_bus_message*)>& reply) {
  struct Wait {
    const std::function<void(sd_bus_message*)>* reply;
    bool done = false;
  } wait{&reply};
  const auto on_reply = [](sd_bus_message* m, void* data, sd_bus_error*) {
    auto* w = static_cast<Wait*>(data);
    (*w->reply)(m);
    w->done = true;
    return 0;
  };
  sd_bus_slot* slot = nullptr;
  const auto end = std::chrono::steady_clock::now() + within;
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(within).count();
  int r = sd_bus_call_async(bus, &slot, call, on_reply, &wait, static_cast<std::uint64_t>(usec));
  while (r >= 0 && !wait.done) {
    r = sd_bus_process(bus, nullptr);
    // Above zero means something was handled and more may be queued; waiting is right only once
    // sd_bus_process reports 0.
    if (r != 0) continue;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    r = sd_bus_wait(bus, static_cast<std::uint64_t>(left.count()));
  }
  // Cancels a call still pending: on_reply points at wait on this stack frame and must not run
  // after the return.
  sd_bus_slot_unref(slot);
  if (wait.done) return "";
  if (r < 0) return std::string("could not be asked (") + std::strerror(-r) + ")";
  return "did not answer within " + Seconds(within);
}

void PortalBus::Pending::Drop() {
  // Unreferencing cancels the call or match and returns null, so dropping twice does no harm.
  slot = sd_bus_slot_unref(slot);
  answer = nullptr;
}

std::string PortalBus::Open() {
  deadline_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (deadline_fd_ < 0)
    return std::string("Could not make a timer for the screen-sharing handshake: ") + std::strerror(errno) + ".";
  const int r = sd_bus_open_user(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    return std::string("Screen sharing needs the desktop's session bus, and it could not be reached: ") +
           std::strerror(-r) + ".";
  }
  return "";
}

void PortalBus::Close() {
  // Slots go before the bus, since each holds a reference to it, and the timer is disarmed while
  // its descriptor is still open.
  Forget();
  // A bus that never said who the portal is may never have finished its greeting, and a
  // flush would wait for that.
  bus_ = owner_.empty() ? sd_bus_close_unref(bus_) : sd_bus_flush_close_unref(bus_);
  if (deadline_fd_ >= 0) close(deadline_fd_);
  deadline_fd_ = -1;
}

int PortalBus::BusFd() const { return bus_ ? sd_bus_get_fd(bus_) : -1; }

// Compares the sender with the portal's bus name in owner_; while that is empty, no message
// passes.
bool PortalBus::FromPortal(sd_bus_message* m) const {
  const char* sender = sd_bus_message_get_sender(m);
  return sender && !owner_.empty() && owner_ == sender;
}

// The caller owns the returned message; on failure it is null and *r holds the negative errno,
// -ENOTCONN when there is no bus.
sd_bus_message* PortalBus::NewCall(const char* interface, const char* method, int* r) const {
  sd_bus_message* m = nullptr;
  *r = bus_ ? sd_bus_message_new_method_call(bus_, &m, kPortal, kPortalPath, interface, method) : -ENOTCONN;
  return *r >= 0 ? m : nullptr;
}

void PortalBus::Tell(const char* path, const char* interface, const char* method) {
  sd_bus_message* m = nullptr;
  if (!bus_ || sd_bus_message_new_method_call(bus_, &m, kPortal, path, interface, method) < 0) return;
  sd_bus_message_set_expect_reply(m, 0);
  sd_bus_send(bus_, m, nullptr);
  sd_bus_message_unref(m);
  sd_bus_flush(bus_);  // the desktop hears of it now, not at the next bus traffic
}

std::string PortalBus::RequestPath(const std::string& token) const {
  const char* unique = nullptr;
  sd_bus_get_unique_name(bus_, &unique);  // known: the first reply came after the bus's Hello
  // The portal builds this path from our unique name without its colon and with dots as
  // underscores: ":1.42" becomes "1_42".
  std::string sender = unique ? unique + 1 : "";
  for (char& c : sender)
    if (c == '.') c = '_';
  return std::string(kPortalPath) + "/request/" + sender + "/" + token;
}

// One timer serves both the call and its Response, so arming it again restarts the full wait.
void PortalBus::ArmDeadline() {
  ArmTimer(deadline_fd_, deadline_);
  deadline_armed_ = true;
}

// The answer is moved out first: it may send the next call, which takes the slot.
void PortalBus::Answered(Answer answer, sd_bus_message* m) {
  if (answer) answer(m);
  // Checked after the answer has run: if that sent another call, a slot is taken again and the
  // newly armed deadline must stay. A reply whose Response is still due keeps it running too.
  if (!call_.slot && !response_.slot && deadline_armed_) {
    DisarmTimer(deadline_fd_);
    deadline_armed_ = false;
  }
}

int PortalBus::OnReply(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalBus*>(data);
  Answer answer = std::move(self->call_.answer);
  self->call_.Drop();
  self->Answered(std::move(answer), m);
  return 0;
}

int PortalBus::OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalBus*>(data);
  // Returning before the drop keeps the subscription, so a Response from another sender does not
  // use up the wait for the portal's.
  if (!self->FromPortal(m)) return 0;
  Answer answer = std::move(self->response_.answer);
  self->response_.Drop();
  self->Answered(std::move(answer), m);
  return 0;
}

// Unlike a reply or Response, a signal leaves its subscription in place and does not touch the
// deadline.
int PortalBus::OnSignal(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<PortalBus*>(data);
  if (!self->FromPortal(m) || !self->signal_.answer) return 0;
  Answer answer = self->signal_.answer;  // a copy: it may Forget() the subscription
  answer(m);
  return 0;
}

int PortalBus::Call(sd_bus_message* call, Answer reply) {
  // Only one call is pending at a time: a new one cancels the earlier, whose answer then never
  // runs.
  call_.Drop();
  const int r = sd_bus_call_async(bus_, &call_.slot, call, OnReply, this, 0);
  if (r < 0) return r;
  // Stored only once the call is queued; on an error the caller gets the negative errno, and
  // neither the answer nor the deadline is set.
  call_.answer = std::move(reply);
  ArmDeadline();
  return r;
}

// The Response is subscribed first, and the bus daemon handles our AddMatch before the
// portal sees the call.
int PortalBus::Request(sd_bus_message* call, const std::string& token, Answer response, Answer refused,
                       bool deadline_until_reply) {
  response_.Drop();
  int r = sd_bus_match_signal_async(bus_, &response_.slot, owner_.c_str(), RequestPath(token).c_str(),
                                    "org.freedesktop.portal.Request", "Response", OnResponse, nullptr, this);
  if (r < 0) return r;
  response_.answer = std::move(response);
  return Call(call, [this, refused = std::move(refused), deadline_until_reply](sd_bus_message* m) {
    if (sd_bus_message_is_method_error(m, nullptr)) return refused(m);
    // The reply only accepts the request. With this flag the wait for the Response that follows
    // has no limit; without it the deadline runs on until the Response.
    if (deadline_until_reply) {
      DisarmTimer(deadline_fd_);
      deadline_armed_ = false;
    }
  });
}

int PortalBus::Subscribe(const char* path, const char* interface, const char* member, Answer signal) {
  // A new subscription replaces the previous one, even if making it then fails.
  signal_.Drop();
  const int r = sd_bus_match_signal_async(bus_, &signal_.slot, owner_.c_str(), path, interface, member, OnSignal,
                                          nullptr, this);
  if (r >= 0) signal_.answer = std::move(signal);
  return r;
}

void PortalBus::Forget() {
  call_.Drop();
  response_.Drop();
  signal_.Drop();
  DisarmTimer(deadline_fd_);
  deadline_armed_ = false;
}

std::string PortalBus::Dispatch() {
  std::uint64_t expiries = 0;
  // The read clears the expiry, so the descriptor stops being readable; with nothing expired it
  // fails at once, as the timer is non-blocking. This comes before the bus is processed, so an
  // answer still queued when the deadline expires is too late.
  if (deadline_fd_ >= 0 && read(deadline_fd_, &expiries, sizeof expiries) == sizeof expiries && deadline_armed_) {
    return "The desktop's screen-sharing portal did not answer within " + Seconds(deadline_) +
           ", so the screen cannot be mirrored.";
  }
  if (!bus_) return "";
  int r;
  // Runs until nothing is left: sd-bus may already have read messages into its own queue, and the
  // descriptor would not become readable for those.
  while ((r = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (r == -ENOTCONN) return "Lost the connection to the desktop's session bus.";
  if (r < 0) return std::string("Lost the connection to the desktop's session bus: ") + std::strerror(-r) + ".";
  return "";
}

}  // namespace platform::portal
