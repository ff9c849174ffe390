// The ScreenCast portal handshake through sd-bus. Implements: one connection to the session
// bus whose descriptor the GUI thread's poll watches, each request's Response subscribed (on
// the handle path the portal derives from our unique name and a token) before the request is
// sent, the session's Closed signal, and closing the session at teardown. Does not implement
// restore tokens (nothing is remembered between starts), nor the early portals that chose
// request paths of their own instead of deriving them from the token.
#include "platform/capture/portal/screencast_portal.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace platform::portal {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;

// Reads an a{sv} dictionary; take(key, signature) reads the variant it wants and returns
// true, every other value is skipped.
int ReadVardict(sd_bus_message* m, const std::function<bool(const char*, const char*)>& take) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* signature = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    if ((r = sd_bus_message_peek_type(m, &type, &signature)) < 0) return r;
    if (!take(key, signature) && (r = sd_bus_message_skip(m, "v")) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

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

  sd_bus* bus = nullptr;
  sd_bus_slot* call = nullptr;      // the method call waiting for its reply
  sd_bus_slot* response = nullptr;  // the subscription to the pending request's Response
  sd_bus_slot* closed = nullptr;    // the subscription to the session's Closed
  Step step = Step::kProperties;
  std::uint32_t cursor_mode = 0;  // 0: the desktop cannot hide the pointer, so it is not asked
  unsigned token_serial = 0;
  std::string session;
  std::uint32_t node_id = 0;
  int pipewire_fd = -1;
  std::string error;

  void Fail(std::string why) {
    if (error.empty()) error = std::move(why);
    step = Step::kFailed;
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
    int r = sd_bus_match_signal_async(bus, &response, nullptr, RequestPath(token).c_str(),
                                      "org.freedesktop.portal.Request", "Response", OnResponse, nullptr, this);
    sd_bus_message* m = nullptr;
    if (r >= 0) r = sd_bus_message_new_method_call(bus, &m, kPortal, kPortalPath, kScreenCast, method);
    if (r >= 0 && next != Step::kCreateSession) r = sd_bus_message_append(m, "o", session.c_str());
    if (r >= 0 && next == Step::kStart) r = sd_bus_message_append(m, "s", "");  // no parent window
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = AppendOption(m, "handle_token", "s", token.c_str());
    if (next == Step::kCreateSession) {
      const std::string session_token = "orvel_session" + std::to_string(token_serial);
      if (r >= 0) r = AppendOption(m, "session_handle_token", "s", session_token.c_str());
    } else if (next == Step::kSelectSources) {
      const int multiple = 0;
      const std::uint32_t persist_none = 0;
      if (r >= 0) r = AppendOption(m, "types", "u", &kSourceMonitor);
      if (r >= 0) r = AppendOption(m, "multiple", "b", &multiple);
      if (r >= 0 && cursor_mode) r = AppendOption(m, "cursor_mode", "u", &cursor_mode);
      if (r >= 0) r = AppendOption(m, "persist_mode", "u", &persist_none);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    call = sd_bus_slot_unref(call);
    if (r >= 0) r = sd_bus_call_async(bus, &call, m, OnRequestReply, this, 0);
    sd_bus_message_unref(m);
    if (r < 0) return Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
    step = next;
  }

  static int OnProperties(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    if (sd_bus_message_is_method_error(m, nullptr)) {
      self->Fail("This desktop offers no screen-sharing portal (org.freedesktop.portal.ScreenCast), so the "
                 "screen cannot be mirrored: " + ErrorText(sd_bus_message_get_error(m)) + ".");
      return 0;
    }
    std::uint32_t source_types = 0, cursor_modes = 0;
    const int r = ReadVardict(m, [&](const char* key, const char*) {
      if (!std::strcmp(key, "AvailableSourceTypes")) return sd_bus_message_read(m, "v", "u", &source_types) >= 0;
      if (!std::strcmp(key, "AvailableCursorModes")) return sd_bus_message_read(m, "v", "u", &cursor_modes) >= 0;
      return false;
    });
    if (r < 0 || !(source_types & kSourceMonitor)) {
      self->Fail("This desktop's screen-sharing portal cannot share a whole monitor, so the screen cannot be "
                 "mirrored.");
      return 0;
    }
    // The other capture routes never show the pointer; hide it here too where the desktop can.
    self->cursor_mode = (cursor_modes & kCursorHidden) ? kCursorHidden : 0;
    self->Request("CreateSession", Step::kCreateSession);
    return 0;
  }

  static int OnRequestReply(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    if (sd_bus_message_is_method_error(m, nullptr))
      self->Fail("The desktop refused to share the screen: " + ErrorText(sd_bus_message_get_error(m)) + ".");
    return 0;
  }

  static int OnResponse(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->response = sd_bus_slot_unref(self->response);
    std::uint32_t code = 2;
    if (sd_bus_message_read(m, "u", &code) < 0) code = 2;
    if (code == 1) {
      self->Fail("Screen sharing was declined, so there is nothing to mirror. Start the program again and "
                 "choose a monitor to share.");
      return 0;
    }
    if (code != 0) {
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
    ReadVardict(m, [&](const char* key, const char* signature) {
      const char* handle = nullptr;
      if (std::strcmp(key, "session_handle") || sd_bus_message_read(m, "v", signature, &handle) < 0 || !handle)
        return false;
      session = handle;
      return true;
    });
    if (session.empty()) return Fail("The desktop's screen-sharing portal answered without a session.");
    sd_bus_match_signal_async(bus, &closed, nullptr, session.c_str(), "org.freedesktop.portal.Session", "Closed",
                              OnSessionClosed, nullptr, this);
    Request("SelectSources", Step::kSelectSources);
  }

  void StreamsStarted(sd_bus_message* m) {
    bool have_stream = false;
    ReadVardict(m, [&](const char* key, const char* signature) {
      if (std::strcmp(key, "streams") || std::strcmp(signature, "a(ua{sv})")) return false;
      if (sd_bus_message_enter_container(m, 'v', signature) < 0 ||
          sd_bus_message_enter_container(m, 'a', "(ua{sv})") < 0)
        return false;
      // One monitor was asked for; the first stream is it.
      if (sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
        have_stream = sd_bus_message_read(m, "u", &node_id) >= 0;
        sd_bus_message_skip(m, "a{sv}");
        sd_bus_message_exit_container(m);
      }
      while (sd_bus_message_skip(m, "(ua{sv})") > 0) {
      }
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      return true;
    });
    if (!have_stream) return Fail("The desktop started screen sharing but offered no monitor to mirror.");

    sd_bus_message* call_msg = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call_msg, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote");
    if (r >= 0) r = sd_bus_message_append(call_msg, "oa{sv}", session.c_str(), 0);
    call = sd_bus_slot_unref(call);
    if (r >= 0) r = sd_bus_call_async(bus, &call, call_msg, OnRemoteOpened, this, 0);
    sd_bus_message_unref(call_msg);
    if (r < 0) return Fail(std::string("Could not ask the desktop for the screen stream: ") + std::strerror(-r) + ".");
    step = Step::kOpenRemote;
  }

  static int OnRemoteOpened(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    self->call = sd_bus_slot_unref(self->call);
    int fd = -1;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "h", &fd) < 0) {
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
    return 0;
  }

  static int OnSessionClosed(sd_bus_message*, void* data, sd_bus_error*) {
    static_cast<Impl*>(data)->Fail("The desktop stopped sharing the screen, so the mirror has nothing to show.");
    return 0;
  }

  void Close() {
    if (bus && !session.empty()) {
      sd_bus_message* m = nullptr;
      if (sd_bus_message_new_method_call(bus, &m, kPortal, session.c_str(), "org.freedesktop.portal.Session",
                                         "Close") >= 0) {
        sd_bus_message_set_expect_reply(m, 0);
        sd_bus_send(bus, m, nullptr);
        sd_bus_message_unref(m);
      }
    }
    session.clear();
    call = sd_bus_slot_unref(call);
    response = sd_bus_slot_unref(response);
    closed = sd_bus_slot_unref(closed);
    bus = sd_bus_flush_close_unref(bus);  // the Close goes out before the connection ends
    if (pipewire_fd >= 0) close(pipewire_fd);
    pipewire_fd = -1;
  }
};

bool ScreenCastPortal::Offered(std::string* why_not) {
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

ScreenCastPortal::ScreenCastPortal() : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  int r = sd_bus_open_user(&s.bus);
  if (r < 0) {
    s.bus = nullptr;
    s.Fail(std::string("Screen sharing needs the desktop's session bus, and it could not be reached: ") +
           std::strerror(-r) + ".");
    return;
  }
  // The portal's version and what it can share; the reply also tells us the bus's Hello is done.
  r = sd_bus_call_method_async(s.bus, &s.call, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "GetAll",
                               Impl::OnProperties, &s, "s", kScreenCast);
  if (r < 0) s.Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
}

ScreenCastPortal::~ScreenCastPortal() { impl_->Close(); }

int ScreenCastPortal::Fd() const { return impl_->bus ? sd_bus_get_fd(impl_->bus) : -1; }

void ScreenCastPortal::Dispatch() {
  Impl& s = *impl_;
  if (!s.bus) return;
  int r;
  while ((r = sd_bus_process(s.bus, nullptr)) > 0) {
  }
  if (r < 0 && r != -ENOTCONN)
    s.Fail(std::string("Lost the connection to the desktop's session bus: ") + std::strerror(-r) + ".");
  else if (r == -ENOTCONN)
    s.Fail("Lost the connection to the desktop's session bus.");
}

bool ScreenCastPortal::AwaitingUser() const { return impl_->step == Impl::Step::kStart; }

bool ScreenCastPortal::Started() const { return impl_->step == Impl::Step::kStarted; }

int ScreenCastPortal::TakePipeWireFd() {
  const int fd = impl_->pipewire_fd;
  impl_->pipewire_fd = -1;
  return fd;
}

std::uint32_t ScreenCastPortal::NodeId() const { return impl_->node_id; }

std::string ScreenCastPortal::Error() const { return impl_->error; }

}  // namespace platform::portal
