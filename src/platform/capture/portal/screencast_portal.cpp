// The ScreenCast portal handshake through sd-bus, as a chain of steps, each a request and the
// function that reads its answer and takes the next step: GetProperties -> PropertiesRead ->
// CreateSession -> SessionCreated -> SelectSources -> SourcesSelected -> Start ->
// StreamsStarted -> OpenPipeWireRemote -> RemoteOpened. The bus plumbing (request paths, the
// match on each answer, the portal's own name, the deadline) is portal_bus.h's. Implements
// besides: a timer descriptor for a restored Start's grace, the session's Closed signal, the
// restore token (sent, replaced, dropped when the desktop refuses it, the handshake then run
// again without it), and closing the session as soon as it is no longer used.
#include "platform/capture/portal/screencast_portal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/capture/portal/portal_bus.h"
#include "platform/capture/portal/portal_replies.h"
#include "platform/capture/portal/pipewire_library.h"
#include "platform/capture/portal/restore_token.h"
#include "platform/capture/portal/sd_bus.h"

namespace platform::portal {
namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

constexpr std::uint32_t kSourceMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
constexpr std::uint32_t kFirstPersistingVersion = 4;  // persist_mode and restore_token
// The bus daemon answers at once; this much is for a machine under load.
constexpr std::chrono::milliseconds kBusDaemonAnswer{3000};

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

// Asked before the first window: a bus daemon that never answers must not keep it away for
// long. Asks the daemon `method` (of the portal's name, or of no argument); "" or what went
// wrong.
std::string AskBusDaemon(sd_bus* bus, const char* method, const std::function<void(sd_bus_message*)>& reply) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", method);
  if (r >= 0 && !std::strcmp(method, "NameHasOwner")) r = sd_bus_message_append(m, "s", kPortal);
  std::string why = r < 0 ? std::string("could not be asked (") + std::strerror(-r) + ")"
                          : CallWithin(bus, m, kBusDaemonAnswer, reply);
  sd_bus_message_unref(m);
  return why;
}

}  // namespace

struct ScreenCastPortal::Impl {
  // Where the handshake is, for AwaitingUser() and Started(); what follows each answer is
  // the answer's own function's to say.
  enum class Step { kProperties, kCreateSession, kSelectSources, kStart, kOpenRemote, kStarted, kFailed };
  using Answered = void (Impl::*)(sd_bus_message*);

  explicit Impl(PortalOptions o)
      : options(std::move(o)), token_file(options.token_path), bus(options.step_deadline) {}

  PortalOptions options;
  RestoreTokenFile token_file;
  PortalBus bus;
  int grace_fd = -1;  // a restored Start's grace before the dialog is taken to be up
  Step step = Step::kProperties;
  std::uint32_t version = 0;
  std::uint32_t cursor_mode = 0;  // 0: the desktop cannot hide the pointer, so it is not asked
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

  // The portal's version and what it can share; the reply also tells us the bus's Hello is
  // done, and who the portal is.
  void GetProperties() {
    int r = 0;
    sd_bus_message* m = bus.NewCall("org.freedesktop.DBus.Properties", "GetAll", &r);
    if (r >= 0) r = sd_bus_message_append(m, "s", kScreenCast);
    if (r >= 0) r = bus.Call(m, [this](sd_bus_message* reply) { PropertiesRead(reply); });
    sd_bus_message_unref(m);
    if (r < 0) Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
  }

  void PropertiesRead(sd_bus_message* m) {
    if (sd_bus_message_is_method_error(m, nullptr)) {
      return Fail("This desktop offers no screen-sharing portal (org.freedesktop.portal.ScreenCast), so the "
                  "screen cannot be mirrored: " + ErrorText(sd_bus_message_get_error(m)) + ".");
    }
    // The bus daemon sent the call to the name's owner, and only it may answer: its unique
    // name is the one every later signal must come from.
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || sender[0] != ':') {
      return Fail("The desktop's screen-sharing portal answered without a name, so the screen cannot be mirrored.");
    }
    bus.SetOwner(sender);
    PortalProperties properties;
    const std::string why = ReadProperties(m, &properties);
    if (!why.empty()) return Fail(why);
    if (!(properties.source_types & kSourceMonitor)) {
      return Fail("This desktop's screen-sharing portal cannot share a whole monitor, so the screen cannot be "
                  "mirrored.");
    }
    version = properties.version;
    // The other capture routes never show the pointer; hide it here too where the desktop can.
    cursor_mode = (properties.cursor_modes & kCursorHidden) ? kCursorHidden : 0;
    if (Persisting()) sent_token = token_file.Load();
    CreateSession();
  }

  void CreateSession() {
    int r = 0;
    const std::string token = bus.NextToken();
    const std::string session_token = "orvel_session" + std::to_string(bus.TokenSerial());
    sd_bus_message* m = bus.NewCall(kScreenCast, "CreateSession", &r);
    if (r >= 0) r = OpenOptions(m, token);
    if (r >= 0) r = AppendOption(m, "session_handle_token", "s", session_token.c_str());
    Send(m, r, token, Step::kCreateSession, &Impl::SessionCreated);
  }

  void SessionCreated(sd_bus_message* m) {
    const std::string why = ReadSessionCreated(m, &session);
    if (!why.empty()) return Fail(why);
    bus.Subscribe(session.c_str(), "org.freedesktop.portal.Session", "Closed",
                  [this](sd_bus_message*) { SessionClosed(); });
    SelectSources();
  }

  void SelectSources() {
    int r = 0;
    const std::string token = bus.NextToken();
    sd_bus_message* m = bus.NewCall(kScreenCast, "SelectSources", &r);
    if (r >= 0) r = sd_bus_message_append(m, "o", session.c_str());
    if (r >= 0) r = OpenOptions(m, token);
    const int multiple = 0;
    if (r >= 0) r = AppendOption(m, "types", "u", &kSourceMonitor);
    if (r >= 0) r = AppendOption(m, "multiple", "b", &multiple);
    if (r >= 0 && cursor_mode) r = AppendOption(m, "cursor_mode", "u", &cursor_mode);
    if (Persisting()) {
      if (r >= 0) r = AppendOption(m, "persist_mode", "u", &kPersistUntilRevoked);
      if (r >= 0 && !sent_token.empty()) r = AppendOption(m, "restore_token", "s", sent_token.c_str());
    }
    Send(m, r, token, Step::kSelectSources, &Impl::SourcesSelected);
  }

  void SourcesSelected(sd_bus_message*) { Start(); }

  // The desktop asks the user which monitor, unless it restores the remembered choice: the
  // deadline ends once the request is taken, and the user may take their time.
  void Start() {
    int r = 0;
    const std::string token = bus.NextToken();
    const std::string parent = options.parent_window ? options.parent_window() : "";
    sd_bus_message* m = bus.NewCall(kScreenCast, "Start", &r);
    if (r >= 0) r = sd_bus_message_append(m, "os", session.c_str(), parent.c_str());
    if (r >= 0) r = OpenOptions(m, token);
    Send(m, r, token, Step::kStart, &Impl::StreamsStarted, /*deadline_until_reply=*/true);
    if (step == Step::kStart) StartGrace();
  }

  // A restore needs no dialog, so the window keeps its place while the desktop answers; it
  // steps aside only if the answer is slow in coming. Without a token the dialog comes at once.
  void StartGrace() {
    grace_passed = sent_token.empty();
    if (grace_passed) DisarmTimer(grace_fd);
    else ArmTimer(grace_fd, options.restore_grace);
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
    OpenPipeWireRemote();
  }

  void OpenPipeWireRemote() {
    int r = 0;
    sd_bus_message* m = bus.NewCall(kScreenCast, "OpenPipeWireRemote", &r);
    if (r >= 0) r = sd_bus_message_append(m, "oa{sv}", session.c_str(), 0);
    if (r >= 0) r = bus.Call(m, [this](sd_bus_message* reply) { RemoteOpened(reply); });
    sd_bus_message_unref(m);
    if (r < 0) return Fail(std::string("Could not ask the desktop for the screen stream: ") + std::strerror(-r) + ".");
    step = Step::kOpenRemote;
  }

  void RemoteOpened(sd_bus_message* m) {
    int fd = -1;
    if (sd_bus_message_is_method_error(m, nullptr) || !bus.FromPortal(m) || sd_bus_message_read(m, "h", &fd) <= 0) {
      return Fail("The desktop could not open PipeWire, its media service, for screen sharing: " +
                  ErrorText(sd_bus_message_get_error(m)) + ".");
    }
    // The message owns its descriptor; keep a copy of our own.
    pipewire_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (pipewire_fd < 0)
      return Fail(std::string("Could not take the desktop's PipeWire connection: ") + std::strerror(errno) + ".");
    step = Step::kStarted;
  }

  void SessionClosed() {
    session.clear();  // closed already
    Fail("The desktop stopped sharing the screen, so the mirror has nothing to show.");
  }

  // The options of a request of the ScreenCast interface, opened with its handle_token.
  static int OpenOptions(sd_bus_message* m, const std::string& token) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = AppendOption(m, "handle_token", "s", token.c_str());
    return r;
  }

  // Closes the options of request m (r: how building it went) and sends it; a Response of
  // success goes to `answered`, which takes the next step.
  void Send(sd_bus_message* m, int r, const std::string& token, Step next, Answered answered,
            bool deadline_until_reply = false) {
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) {
      r = bus.Request(
          m, token, [this, answered](sd_bus_message* response) { if (Succeeded(response)) (this->*answered)(response); },
          [this](sd_bus_message* reply) { Refused(reply); }, deadline_until_reply);
    }
    sd_bus_message_unref(m);
    if (r < 0) return Fail(std::string("Could not ask the desktop to share the screen: ") + std::strerror(-r) + ".");
    step = next;
  }

  // Whether a Response says the step succeeded; when not, the handshake has failed, or runs
  // again without the remembered choice.
  bool Succeeded(sd_bus_message* m) {
    std::uint32_t code = 2;
    const std::string why = ReadResponseCode(m, &code);
    if (!why.empty()) {
      Fail(why);
      return false;
    }
    if (code == 1) {
      if (!sent_token.empty()) token_file.Drop();
      Fail("Screen sharing was declined, so there is nothing to mirror. Start the program again and "
           "choose a monitor to share.");
      return false;
    }
    if (code != 0) {
      if (!RetryWithoutToken()) Fail("The desktop could not start screen sharing, so the screen cannot be mirrored.");
      return false;
    }
    return true;
  }

  void Refused(sd_bus_message* m) {
    if (RetryWithoutToken()) return;
    Fail("The desktop refused to share the screen: " + ErrorText(sd_bus_message_get_error(m)) + ".");
  }

  // The desktop would not take the remembered choice: forget it and ask the user instead.
  bool RetryWithoutToken() {
    if (sent_token.empty() || (step != Step::kSelectSources && step != Step::kStart)) return false;
    token_file.Drop();
    sent_token.clear();
    EndSession();
    CreateSession();
    return true;
  }

  // Closes the session, if there is one, and stops listening for anything of the handshake;
  // the bus stays connected, so its descriptor stays valid for the loop.
  void EndSession() {
    if (!session.empty()) bus.Tell(session.c_str(), "org.freedesktop.portal.Session", "Close");
    session.clear();
    bus.Forget();
  }

  void Close() {
    EndSession();
    bus.Close();
    if (grace_fd >= 0) close(grace_fd);
    grace_fd = -1;
    if (pipewire_fd >= 0) close(pipewire_fd);
    pipewire_fd = -1;
  }
};

bool ScreenCastPortal::Offered(std::string* why_not) {
  if (!LoadSdBus(why_not) || !LoadPipeWire(why_not)) return false;
  sd_bus* bus = nullptr;
  const int r = sd_bus_open_user(&bus);
  if (r < 0) {
    *why_not = std::string("there is no session bus for the ScreenCast portal (") + std::strerror(-r) + ")";
    return false;
  }
  bool offered = false;
  std::string why = AskBusDaemon(bus, "NameHasOwner", [&](sd_bus_message* m) {
    int owned = 0;
    if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "b", &owned) > 0) offered = owned;
  });
  if (why.empty() && !offered) {
    why = AskBusDaemon(bus, "ListActivatableNames", [&](sd_bus_message* m) {
      if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_enter_container(m, 'a', "s") <= 0) return;
      const char* name = nullptr;
      while (sd_bus_message_read_basic(m, 's', &name) > 0) offered = offered || !std::strcmp(name, kPortal);
    });
  }
  sd_bus_close_unref(bus);  // nothing left to send, and a flush would wait for a silent bus
  if (!why.empty()) {
    *why_not = "the session bus " + why + ", so the ScreenCast portal could not be asked for";
  } else if (!offered) {
    *why_not = "no ScreenCast portal (org.freedesktop.portal.Desktop) is on the session bus";
  }
  return offered;
}

ScreenCastPortal::ScreenCastPortal(PortalOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& s = *impl_;
  std::string why_not;
  s.grace_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (s.grace_fd < 0)
    s.Fail(std::string("Could not make a timer for the screen-sharing handshake: ") + std::strerror(errno) + ".");
  else if (!LoadSdBus(&why_not))
    s.Fail("Screen sharing needs sd-bus, and " + why_not + ".");
  else if (const std::string why = s.bus.Open(); !why.empty())
    s.Fail(why);
  else
    s.GetProperties();
}

ScreenCastPortal::~ScreenCastPortal() { impl_->Close(); }

std::vector<int> ScreenCastPortal::Fds() const {
  std::vector<int> fds;
  if (impl_->bus.bus()) fds.push_back(impl_->bus.BusFd());
  if (impl_->bus.DeadlineFd() >= 0) fds.push_back(impl_->bus.DeadlineFd());
  if (impl_->grace_fd >= 0) fds.push_back(impl_->grace_fd);
  return fds;
}

void ScreenCastPortal::Dispatch() {
  Impl& s = *impl_;
  std::uint64_t expiries = 0;
  if (s.grace_fd >= 0 && read(s.grace_fd, &expiries, sizeof expiries) == sizeof expiries) s.grace_passed = true;
  if (const std::string why = s.bus.Dispatch(); !why.empty()) s.Fail(why);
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
