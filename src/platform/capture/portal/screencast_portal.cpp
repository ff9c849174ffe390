// The ScreenCast portal handshake through sd-bus. Implements: one connection to the session
// bus whose descriptor the GUI thread's poll watches, a timer descriptor beside it for each
// step's deadline and one for a restored Start's grace, each request's Response subscribed
// (on the handle path the portal derives from our unique name and a token, from the portal's
// own unique name only) before the request is sent, the session's Closed signal, the restore
// token (sent, replaced, dropped when the desktop refuses it, the handshake then run again
// without it), and closing the session as soon as it is no longer used. Does not implement
// the early portals that chose request paths of their own instead of deriving them from the
// token.
#include "platform/capture/portal/screencast_portal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/capture/portal/portal_replies.h"
#include "platform/capture/portal/pipewire_library.h"
#include "platform/capture/portal/restore_token.h"
#include "platform/capture/portal/sd_bus.h"

namespace platform::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kFirstPersistingVersion = 4;  // persist_mode and restore_token

int AppendOption(sd_bus_message* m, const char* key, const char* type, const void* value) {
  int r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append_basic(m, 's', key);
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', type);
  if (r >= 0) r = sd_bus_message_append_basic(m, type[0], value);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

std::string ErrorText(const sd_bus_error* e) {
  if (e && e->message) return e->message;
  if (e && e->name) return e->name;
  return "no reason given";
}

}  // namespace

struct ScreenCastPortal::Impl {
  enum class Step { kProperties, kCreateSession, kSelectSources, kStart, kOpenRemote, kStarted, kFailed };

  explicit Impl(PortalOptions o) : options(std::move(o)), token_file(options.token_path) {}

  PortalOptions options;
  RestoreTokenFile token_file;
  sd_bus* bus = nullptr;
  int timer_fd = -1;
  int grace_fd = -1;  // a restored Start's grace before the dialog is taken to be up
  bool deadline_armed = false;
  Step deadline_step = Step::kFailed;
  sd_bus_slot* call = nullptr;      // the method call waiting for its reply
  sd_bus_slot* response = nullptr;  // the subscription to the pending request's Response
  sd_bus_slot* closed = nullptr;    // the subscription to the session's Closed
  Step step = Step::kProperties;
  std::string owner;  // the unique name that owns org.freedesktop.portal.Desktop
  std::uint32_t version = 0;
  std::uint32_t cursor_mode = 0;  // 0: the desktop cannot hide the pointer, so it is not asked
  unsigned token_serial = 0;
  std::string session;
  std::string sent_token;  // the restore token this handshake sent, "" for none
  bool grace_passed = false;  // Start with a token went unanswered for restore_grace
  std::uint32_t node_id = 0;
  int pipewire_fd = -1;
  std::string error;
  std::string notice;  // for the user once, the session going on

  bool Persisting() const { return version >= kFirstPersistingVersion && !token_file.path().empty(); }

  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    step = Step::kFailed;
    EndSession();
  }

  // Only the portal's owner speaks for the desktop; anyone on the bus can send to our paths.
  bool FromPortal(sd_bus_message* m) const {
    const char* sender = sd_bus_message_get_sender(m);
    return sender && !owner.empty() && owner == sender;
  }

  // The steps that wait for the desktop have a deadline; the user's answer to Start has none.
  void UpdateDeadline() {
    const bool waiting = step == Step::kProperties || step == Step::kCreateSession || step == Step::kSelectSources ||
                         step == Step::kOpenRemote || (step == Step::kStart && call);
    if (timer_fd < 0 || (waiting && deadline_armed && deadline_step == step)) return;
    itimerspec when{};
    if (waiting) {
      const auto ms = options.step_deadline.count() > 0 ? options.step_deadline.count() : 1;
      when.it_value.tv_sec = ms / 1000;
      when.it_value.tv_nsec = (ms % 1000) * 1000000L;
    }
    timerfd_settime(timer_fd, 0, &when, nullptr);
    deadline_armed = waiting;
    deadline_step = step;
  }

  // The request handle the portal makes from our unique name and handle_token.
  std::string RequestPath(const std::string& token) const {
    const char* unique = nullptr;
    sd_bus_get_unique_name(bus, &unique);  // known: the first reply came after the bus's Hello
    std::string sender = unique ? unique + 1 : "";
    for (char& c : sender)
      if (c == '.') c = '_';
    return std::string(kPortalPath) + "/request/" + sender + "/" + token;
  }

  // Sends one request of the ScreenCast interface; the Response is subscribed first, and the
  // bus daemon handles our AddMatch before the portal sees the call.
  void Request(const char* method, Step next) {
    const std::string token = "orvel" + std::to_string(++token_serial);
    response = sd_bus_slot_unref(response);
    int r = sd_bus_match_signal_async(bus, &response, owner.c_str(), RequestPath(token).c_str(),
                                      "org.freedesktop.portal.Request", "Response", OnResponse, nullptr, this);
    sd_bus_message* m = nullptr;
    if (r >= 0) r = sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kScreenCast, method);
    if (r >= 0 && next != Step::kCreateSession) r = sd_bus_message_append(m, "o", session.c_str());
    if (r >= 0 && next == Step::kStart) {
      const std::string parent = options.parent_window ? options.parent_window() : "";
      r = sd_bus_message_append(m, "s", parent.c_str());
    }
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = AppendOption(m, "handle_token", "s", token.c_str());
    if (next == Step::kCreateSession) {
      const std::string session_token = "orvel_session" + std::to_string(token_serial);
      if (r >= 0) r = AppendOption(m, "session_handle_token", "s", session_token.c_str());
    } else if (next == Step::kSelectSources) {
      const int multiple = 0;
      if (r >= 0) r = AppendOption(m, "types", "u", &kSourceMonitor);
      if (r >= 0) r = AppendOption(m, "multiple", "b", &multiple);
      if (r >= 0 && cursor_mode) r = AppendOption(m, "cursor_mode", "u", &cursor_mode);
      if (Persisting()) {
        if (r >= 0) r = AppendOption(m, "persist_mode", "u", &kPersistUntilRevoked);
        if (r >= 0 && !sent_token.empty()) r = AppendOption(m, "restore_token", "s", sent_token.c_str());
      }
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    call = sd_bus_slot_unref(call);
    if (r >= 0) r = sd_bus_call_async(bus, &call, m, OnRequestReply, this, 0);
    sd_bus_message_unref(m);
    if (r < 0) return Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
    step = next;
    if (next == Step::kStart) StartGrace();
    UpdateDeadline();
  }

  // A restore needs no dialog, so the window keeps its place while the desktop answers; it
  // steps aside only if the answer is slow in coming. Without a token the dialog comes at once.
  void StartGrace() {
    itimerspec when{};
    grace_passed = sent_token.empty();
    if (!grace_passed) {
      const auto ms = options.restore_grace.count() > 0 ? options.restore_grace.count() : 1;
      when.it_value.tv_sec = ms / 1000;
      when.it_value.tv_nsec = (ms % 1000) * 1000000L;
    }
    if (grace_fd >= 0) timerfd_settime(grace_fd, 0, &when, nullptr);  // also clears an old expiry
  }

  // The desktop would not take the remembered choice: forget it and ask the user instead.
  bool RetryWithoutToken() {
    if (sent_token.empty() || (step != Step::kSelectSources && step != Step::kStart)) return false;
    token_file.Drop();
    sent_token.clear();
    EndSession();
    Request("CreateSession", Step::kCreateSession);
    return true;
  }

  static int OnProperties(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    if (sd_bus_message_is_method_error(m, nullptr)) {
      self->Fail("This desktop offers no screen-sharing portal (org.freedesktop.portal.ScreenCast), so the "
                 "screen cannot be mirrored: " + ErrorText(sd_bus_message_get_error(m)) + ".");
      return 0;
    }
    // The bus daemon sent the call to the name's owner, and only it may answer: its unique
    // name is the one every later signal must come from.
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || sender[0] != ':') {
      self->Fail("The desktop's screen-sharing portal answered without a name, so the screen cannot be mirrored.");
      return 0;
    }
    self->owner = sender;
    PortalProperties properties;
    const std::string why = ReadProperties(m, &properties);
    if (!why.empty()) {
      self->Fail(why);
      return 0;
    }
    if (!(properties.source_types & kSourceMonitor)) {
      self->Fail("This desktop's screen-sharing portal cannot share a whole monitor, so the screen cannot be "
                 "mirrored.");
      return 0;
    }
    self->version = properties.version;
    // The other capture routes never show the pointer; hide it here too where the desktop can.
    self->cursor_mode = (properties.cursor_modes & kCursorHidden) ? kCursorHidden : 0;
    if (self->Persisting()) self->sent_token = self->token_file.Load();
    self->Request("CreateSession", Step::kCreateSession);
    return 0;
  }

  static int OnRequestReply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    if (sd_bus_message_is_method_error(m, nullptr)) {
      if (self->RetryWithoutToken()) return 0;
      self->Fail("The desktop refused to share the screen: " + ErrorText(sd_bus_message_get_error(m)) + ".");
      return 0;
    }
    self->UpdateDeadline();  // Start's handle is back: the user's turn, for as long as they like
    return 0;
  }

  static int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    if (!self->FromPortal(m)) return 0;
    self->response = sd_bus_slot_unref(self->response);
    std::uint32_t code = 2;
    const std::string why = ReadResponseCode(m, &code);
    if (!why.empty()) {
      self->Fail(why);
      return 0;
    }
    if (code == 1) {
      if (!self->sent_token.empty()) self->token_file.Drop();
      self->Fail("Screen sharing was declined, so there is nothing to mirror. Start the program again and "
                 "choose a monitor to share.");
      return 0;
    }
    if (code != 0) {
      if (self->RetryWithoutToken()) return 0;
      self->Fail("The desktop could not start screen sharing, so the screen cannot be mirrored.");
      return 0;
    }
    switch (self->step) {
      case Step::kCreateSession: self->SessionCreated(m); break;
      case Step::kSelectSources: self->Request("Start", Step::kStart); break;
      case Step::kStart: self->StreamsStarted(m); break;
      default: break;
    }
    return 0;
  }

  void SessionCreated(sd_bus_message* m) {
    const std::string why = ReadSessionCreated(m, &session);
    if (!why.empty()) return Fail(why);
    closed = sd_bus_slot_unref(closed);
    sd_bus_match_signal_async(bus, &closed, owner.c_str(), session.c_str(), "org.freedesktop.portal.Session",
                              "Closed", OnSessionClosed, nullptr, this);
    Request("SelectSources", Step::kSelectSources);
  }

  void StreamsStarted(sd_bus_message* m) {
    StartResults results;
    const std::string why = ReadStartResults(m, &results);
    if (!why.empty()) return Fail(why);
    node_id = results.node_id;
    // A token is good for one start: keep the new one, or none when the desktop gave none.
    if (Persisting()) {
      std::string why;
      if (!results.has_token || !token_file.Save(results.restore_token, &why)) token_file.Drop();
      if (!why.empty())
        notice = "The screen is mirrored, but the choice of screen could not be kept for the next start, so the "
                 "desktop will ask again: " + why + ".";
    }
    sent_token.clear();

    sd_bus_message* call_msg = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call_msg, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote");
    if (r >= 0) r = sd_bus_message_append(call_msg, "oa{sv}", session.c_str(), 0);
    call = sd_bus_slot_unref(call);
    if (r >= 0) r = sd_bus_call_async(bus, &call, call_msg, OnRemoteOpened, this, 0);
    sd_bus_message_unref(call_msg);
    if (r < 0) return Fail(std::string("Could not ask the desktop for the screen stream: ") + std::strerror(-r) + ".");
    step = Step::kOpenRemote;
    UpdateDeadline();
  }

  static int OnRemoteOpened(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    int fd = -1;
    if (sd_bus_message_is_method_error(m, nullptr) || !self->FromPortal(m) ||
        sd_bus_message_read(m, "h", &fd) <= 0) {
      self->Fail("The desktop could not open PipeWire, its media service, for screen sharing: " +
                 ErrorText(sd_bus_message_get_error(m)) + ".");
      return 0;
    }
    // The message owns its descriptor; keep a copy of our own.
    self->pipewire_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (self->pipewire_fd < 0) {
      self->Fail(std::string("Could not take the desktop's PipeWire connection: ") + std::strerror(errno) + ".");
      return 0;
    }
    self->step = Step::kStarted;
    self->UpdateDeadline();
    return 0;
  }

  static int OnSessionClosed(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    if (!self->FromPortal(m)) return 0;
    self->session.clear();  // closed already
    self->Fail("The desktop stopped sharing the screen, so the mirror has nothing to show.");
    return 0;
  }

  void DeadlinePassed() {
    const auto seconds = (options.step_deadline.count() + 999) / 1000;
    Fail("The desktop's screen-sharing portal did not answer within " + std::to_string(seconds) +
         " s, so the screen cannot be mirrored.");
  }

  // Closes the session, if there is one, and stops listening for anything of the handshake;
  // the bus stays connected, so its descriptor stays valid for the loop.
  void EndSession() {
    if (bus && !session.empty()) {
      sd_bus_message* m = nullptr;
      if (sd_bus_message_new_method_call(bus, &m, kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                         "Close") >= 0) {
        sd_bus_message_set_expect_reply(m, 0);
        sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
        sd_bus_flush(bus);  // the desktop stops sharing now, not at the next bus traffic
      }
    }
    session.clear();
    call = sd_bus_slot_unref(call);
    response = sd_bus_slot_unref(response);
    closed = sd_bus_slot_unref(closed);
    UpdateDeadline();
  }

  void Close() {
    EndSession();
    bus = sd_bus_flush_close_unref(bus);
    if (timer_fd >= 0) close(timer_fd);
    timer_fd = -1;
    if (grace_fd >= 0) close(grace_fd);
    grace_fd = -1;
    if (pipewire_fd >= 0) close(pipewire_fd);
    pipewire_fd = -1;
  }
};

bool ScreenCastPortal::Offered(std::string* why_not) {
  if (!LoadSdBus(why_not) || !LoadPipeWire(why_not)) return false;
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    *why_not = std::string("there is no session bus for the ScreenCast portal (") + std::strerror(-r) + ")";
    return false;
  }
  bool offered = false;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", nullptr, &reply, "s", kPortal);
  if (r >= 0 && sd_bus_message_read(reply, "b", &owned) >= 0) offered = owned;
  reply = sd_bus_message_unref(reply);
  if (!offered && r >= 0) {
    char** names = nullptr;
    r = sd_bus_list_names(bus, nullptr, &names);
    for (char** n = names; r >= 0 && n && *n; ++n) offered = offered || !std::strcmp(*n, kPortal);
    for (char** n = names; n && *n; ++n) free(*n);
    free(names);
  }
  sd_bus_flush_close_unref(bus);
  if (!offered) *why_not = "no ScreenCast portal (org.freedesktop.portal.Desktop) is on the session bus";
  return offered;
}

ScreenCastPortal::ScreenCastPortal(PortalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& s = *impl_;
  s.timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  s.grace_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (s.timer_fd < 0 || s.grace_fd < 0) {
    s.Fail(std::string("Could not make a timer for the screen-sharing handshake: ") + std::strerror(errno) + ".");
    return;
  }
  std::string why_not;
  if (!LoadSdBus(&why_not)) {
    s.Fail("Screen sharing needs sd-bus, and " + why_not + ".");
    return;
  }
  int r = sd_bus_open_user(&s.bus);
  if (r < 0) {
    s.bus = nullptr;
    s.Fail(std::string("Screen sharing needs the desktop's session bus, and it could not be reached: ") +
           std::strerror(-r) + ".");
    return;
  }
  // The portal's version and what it can share; the reply also tells us the bus's Hello is
  // done, and who the portal is.
  r = sd_bus_call_method_async(s.bus, &s.call, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "GetAll",
                               Impl::OnProperties, &s, "s", kScreenCast);
  if (r < 0) {
    s.Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
    return;
  }
  s.UpdateDeadline();
}

ScreenCastPortal::~ScreenCastPortal() { impl_->Close(); }

std::vector<int> ScreenCastPortal::Fds() const {
  std::vector<int> fds;
  if (impl_->bus) fds.push_back(sd_bus_get_fd(impl_->bus));
  if (impl_->timer_fd >= 0) fds.push_back(impl_->timer_fd);
  if (impl_->grace_fd >= 0) fds.push_back(impl_->grace_fd);
  return fds;
}

void ScreenCastPortal::Dispatch() {
  Impl& s = *impl_;
  std::uint64_t expiries = 0;
  if (s.timer_fd >= 0 && read(s.timer_fd, &expiries, sizeof expiries) == sizeof expiries && s.deadline_armed)
    s.DeadlinePassed();
  if (s.grace_fd >= 0 && read(s.grace_fd, &expiries, sizeof expiries) == sizeof expiries) s.grace_passed = true;
  if (!s.bus) return;
  int r;
  while ((r = sd_bus_process(s.bus, nullptr)) > 0) {
  }
  if (r < 0 && r != -ENOTCONN)
    s.Fail(std::string("Lost the connection to the desktop's session bus: ") + std::strerror(-r) + ".");
  else if (r == -ENOTCONN)
    s.Fail("Lost the connection to the desktop's session bus.");
}

bool ScreenCastPortal::AwaitingUser() const {
  return impl_->step == Impl::Step::kStart && impl_->grace_passed;
}

bool ScreenCastPortal::Started() const { return impl_->step == Impl::Step::kStarted; }

int ScreenCastPortal::TakePipeWireFd() {
  const int fd = impl_->pipewire_fd;
  impl_->pipewire_fd = -1;
  return fd;
}

std::uint32_t ScreenCastPortal::NodeId() const { return impl_->node_id; }

void ScreenCastPortal::EndSession() { impl_->EndSession(); }

std::string ScreenCastPortal::Error() const { return impl_->error; }

std::string ScreenCastPortal::TakeNotice() { return std::exchange(impl_->notice, std::string()); }

}  // namespace platform::portal
