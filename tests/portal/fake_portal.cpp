// A stand-in for the whole portal service (org.freedesktop.portal.Desktop itself, not a
// desktop's backend behind the real one), for the faults the real service would never let
// through: it answers the ScreenCast requests as xdg-desktop-portal does (request handles
// derived from the caller's name and handle_token, a Response per request, restore tokens of
// its own that are good for one start) and, on demand, misbehaves:
//   properties-type      AvailableSourceTypes is a string
//   response-code-type   CreateSession's Response is (s a{sv})
//   session-handle-type  CreateSession's session_handle is a number (u)
//   streams-type         Start's streams is a string
//   no-streams           Start's streams is an empty list
//   token-type           Start's restore_token is a number
//   foreign-sender       another client on the bus sends a decline on the Start request's
//                        path and Closed on the session's first; the real grant follows
//   silent-reply         CreateSession is never answered
//   silent-response      CreateSession's handle comes back, its Response never does
// --start-delay-ms keeps the user's answer waiting, --restore-delay-ms the answer to a Start
// that restores a remembered choice (no dialog); --known-token takes a token as handed out by
// an earlier run; --version sets the interface's version.
// Its log says what each request carried; org.orvel.TestControl.CloseSessions ends every
// session as a desktop's "Stop sharing" does. OpenPipeWireRemote hands out a connection to
// the PipeWire daemon of $XDG_RUNTIME_DIR.
//
//   orvel_fake_portal --log FILE [--node ID] [--decline] [--version N] [--start-delay-ms MS]
//                     [--restore-delay-ms MS] [--known-token TOKEN] [--misbehave WHAT]
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

struct Pending {
  Clock::time_point due;
  sd_bus* via;
  sd_bus_message* message;
};

struct FakePortal {
  sd_bus* bus = nullptr;
  sd_bus* foreign = nullptr;  // a client that does not own the portal's name
  std::FILE* log = nullptr;
  std::uint32_t node = 0;
  std::uint32_t version = 4;
  bool decline = false;
  int start_delay_ms = 0;
  int restore_delay_ms = 0;
  std::string misbehave;
  std::map<std::string, sd_bus_slot*> sessions;
  std::map<std::string, std::string> session_tokens;  // session -> the restore token it brought
  std::map<std::string, std::uint32_t> persist_modes;
  std::set<std::string> tokens;  // handed out and not yet used
  unsigned next_token = 0;
  std::vector<Pending> pending;
};

FakePortal g;

void Log(const std::string& line) {
  std::fprintf(g.log, "%s\n", line.c_str());
  std::fflush(g.log);
}

// The a{sv} options: "key=value" for numbers, truths and strings, and the strings asked for.
std::string ReadOptions(sd_bus_message* m, std::map<std::string, std::string>* strings,
                        std::map<std::string, std::uint32_t>* numbers) {
  std::string out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return "unreadable";
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* sig = nullptr;
    sd_bus_message_read(m, "s", &key);
    sd_bus_message_peek_type(m, &type, &sig);
    out += std::string(out.empty() ? "" : " ") + key + "=";
    if (!std::strcmp(sig, "u")) {
      std::uint32_t v = 0;
      sd_bus_message_read(m, "v", "u", &v);
      out += std::to_string(v);
      (*numbers)[key] = v;
    } else if (!std::strcmp(sig, "b")) {
      int v = 0;
      sd_bus_message_read(m, "v", "b", &v);
      out += v ? "true" : "false";
    } else if (!std::strcmp(sig, "s")) {
      const char* v = nullptr;
      sd_bus_message_read(m, "v", "s", &v);
      out += v;
      (*strings)[key] = v;
    } else {
      sd_bus_message_skip(m, "v");
      out += std::string("(") + sig + ")";
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
}

// The caller's unique name as the portal puts it in paths: ":1.42" -> "1_42".
std::string PathPart(sd_bus_message* m) {
  const char* sender = sd_bus_message_get_sender(m);
  std::string part = sender ? sender + 1 : "";
  for (char& c : part)
    if (c == '.') c = '_';
  return part;
}

sd_bus_message* NewSignal(sd_bus* via, sd_bus_message* call, const std::string& path, const char* interface,
                          const char* member) {
  sd_bus_message* s = nullptr;
  sd_bus_message_new_signal(via, &s, path.c_str(), interface, member);
  sd_bus_message_set_destination(s, sd_bus_message_get_sender(call));
  return s;
}

void Later(sd_bus* via, sd_bus_message* s, int delay_ms = 0) {
  g.pending.push_back({Clock::now() + std::chrono::milliseconds(delay_ms), via, s});
}

int SessionClose(sd_bus_message* m, void*, sd_bus_error*) {
  const std::string path = sd_bus_message_get_path(m);
  Log("Session.Close " + path);
  if (auto it = g.sessions.find(path); it != g.sessions.end()) {
    sd_bus_slot_unref(it->second);
    g.sessions.erase(it);
  }
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", SessionClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Closed", "a{sv}", 0),
    SD_BUS_VTABLE_END};

int CreateSession(sd_bus_message* m, void*, sd_bus_error*) {
  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers;
  Log("CreateSession " + ReadOptions(m, &strings, &numbers));
  if (g.misbehave == "silent-reply") return 1;  // handled, and no reply, ever
  const std::string request = std::string(kPortalPath) + "/request/" + PathPart(m) + "/" + strings["handle_token"];
  const std::string session =
      std::string(kPortalPath) + "/session/" + PathPart(m) + "/" + strings["session_handle_token"];
  sd_bus_slot* slot = nullptr;
  if (sd_bus_add_object_vtable(g.bus, &slot, session.c_str(), "org.freedesktop.portal.Session", kSessionVtable,
                               nullptr) >= 0)
    g.sessions[session] = slot;
  const int r = sd_bus_reply_method_return(m, "o", request.c_str());
  if (g.misbehave == "silent-response") return r;
  sd_bus_message* s = NewSignal(g.bus, m, request, "org.freedesktop.portal.Request", "Response");
  if (g.misbehave == "response-code-type")
    sd_bus_message_append(s, "sa{sv}", "zero", 1, "session_handle", "s", session.c_str());
  else if (g.misbehave == "session-handle-type")
    sd_bus_message_append(s, "ua{sv}", 0, 1, "session_handle", "u", 7u);
  else
    sd_bus_message_append(s, "ua{sv}", 0, 1, "session_handle", "s", session.c_str());
  Later(g.bus, s);
  return r;
}

int SelectSources(sd_bus_message* m, void*, sd_bus_error*) {
  const char* session = nullptr;
  sd_bus_message_read(m, "o", &session);
  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers;
  Log("SelectSources " + ReadOptions(m, &strings, &numbers));
  g.session_tokens[session] = strings["restore_token"];
  g.persist_modes[session] = numbers["persist_mode"];
  const std::string request = std::string(kPortalPath) + "/request/" + PathPart(m) + "/" + strings["handle_token"];
  const int r = sd_bus_reply_method_return(m, "o", request.c_str());
  sd_bus_message* s = NewSignal(g.bus, m, request, "org.freedesktop.portal.Request", "Response");
  sd_bus_message_append(s, "ua{sv}", 0, 0);
  Later(g.bus, s);
  return r;
}

int Start(sd_bus_message* m, void*, sd_bus_error*) {
  const char *session = nullptr, *parent = nullptr;
  sd_bus_message_read(m, "os", &session, &parent);
  std::map<std::string, std::string> strings;
  std::map<std::string, std::uint32_t> numbers;
  const std::string options = ReadOptions(m, &strings, &numbers);
  const std::string sent = g.session_tokens[session];
  const bool restored = !sent.empty() && g.tokens.erase(sent) > 0;
  Log(std::string("Start parent_window=") + parent + " " + (restored ? "restored" : "dialog") + " " + options);
  const std::string request = std::string(kPortalPath) + "/request/" + PathPart(m) + "/" + strings["handle_token"];
  const int r = sd_bus_reply_method_return(m, "o", request.c_str());
  const int delay = restored ? g.restore_delay_ms : g.start_delay_ms;

  if (g.misbehave == "foreign-sender") {
    sd_bus_message* decline = NewSignal(g.foreign, m, request, "org.freedesktop.portal.Request", "Response");
    sd_bus_message_append(decline, "ua{sv}", 1, 0);
    Later(g.foreign, decline);
    sd_bus_message* closed = NewSignal(g.foreign, m, session, "org.freedesktop.portal.Session", "Closed");
    sd_bus_message_append(closed, "a{sv}", 0);
    Later(g.foreign, closed);
  }
  sd_bus_message* s = NewSignal(g.bus, m, request, "org.freedesktop.portal.Request", "Response");
  if (!restored && g.decline) {
    sd_bus_message_append(s, "ua{sv}", 1, 0);
  } else {
    const bool persist = g.persist_modes[session] == 2;
    const std::string token = "orvel-fake-token-" + std::to_string(++g.next_token);
    if (persist) g.tokens.insert(token);
    sd_bus_message_append(s, "u", 0);
    sd_bus_message_open_container(s, 'a', "{sv}");
    if (g.misbehave == "streams-type")
      sd_bus_message_append(s, "{sv}", "streams", "s", "monitor");
    else if (g.misbehave == "no-streams")
      sd_bus_message_append(s, "{sv}", "streams", "a(ua{sv})", 0);
    else
      sd_bus_message_append(s, "{sv}", "streams", "a(ua{sv})", 1, g.node, 1, "source_type", "u", 1u);
    if (g.misbehave == "token-type")
      sd_bus_message_append(s, "{sv}", "restore_token", "u", 5u);
    else if (persist)
      sd_bus_message_append(s, "{sv}", "restore_token", "s", token.c_str());
    sd_bus_message_close_container(s);
  }
  Later(g.bus, s, g.misbehave == "foreign-sender" ? 300 + delay : delay);
  return r;
}

int OpenPipeWireRemote(sd_bus_message* m, void*, sd_bus_error* error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/pipewire-0", runtime ? runtime : "");
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    if (fd >= 0) close(fd);
    return sd_bus_error_set(error, "org.freedesktop.portal.Error.Failed", "no PipeWire daemon");
  }
  Log("OpenPipeWireRemote");
  const int r = sd_bus_reply_method_return(m, "h", fd);
  close(fd);
  return r;
}

int GetUint(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  std::uint32_t v = 0;
  if (!std::strcmp(property, "AvailableSourceTypes")) v = 1 | 2;
  if (!std::strcmp(property, "AvailableCursorModes")) v = 1 | 2;
  if (!std::strcmp(property, "version")) v = g.version;
  return sd_bus_message_append(reply, "u", v);
}

int GetText(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", "monitor");
}

#define ORVEL_SCREENCAST_METHODS                                                                           \
  SD_BUS_METHOD("CreateSession", "a{sv}", "o", CreateSession, SD_BUS_VTABLE_UNPRIVILEGED),                \
      SD_BUS_METHOD("SelectSources", "oa{sv}", "o", SelectSources, SD_BUS_VTABLE_UNPRIVILEGED),            \
      SD_BUS_METHOD("Start", "osa{sv}", "o", Start, SD_BUS_VTABLE_UNPRIVILEGED),                          \
      SD_BUS_METHOD("OpenPipeWireRemote", "oa{sv}", "h", OpenPipeWireRemote, SD_BUS_VTABLE_UNPRIVILEGED), \
      SD_BUS_PROPERTY("AvailableCursorModes", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST),             \
      SD_BUS_PROPERTY("version", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST)

const sd_bus_vtable kScreenCastVtable[] = {
    SD_BUS_VTABLE_START(0), ORVEL_SCREENCAST_METHODS,
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST), SD_BUS_VTABLE_END};

const sd_bus_vtable kScreenCastTextTypesVtable[] = {
    SD_BUS_VTABLE_START(0), ORVEL_SCREENCAST_METHODS,
    SD_BUS_PROPERTY("AvailableSourceTypes", "s", GetText, 0, SD_BUS_VTABLE_PROPERTY_CONST), SD_BUS_VTABLE_END};

int CloseSessions(sd_bus_message* m, void*, sd_bus_error*) {
  for (auto& [path, slot] : g.sessions) {
    Log("Closed " + path);
    sd_bus_emit_signal(g.bus, path.c_str(), "org.freedesktop.portal.Session", "Closed", "a{sv}", 0);
    sd_bus_slot_unref(slot);
  }
  g.sessions.clear();
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kControlVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CloseSessions", "", "", CloseSessions, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

int Usage() {
  std::fprintf(stderr,
               "usage: orvel_fake_portal --log FILE [--node ID] [--decline] [--version N] [--start-delay-ms MS] "
               "[--restore-delay-ms MS] [--known-token TOKEN] [--misbehave WHAT]\n");
  return 2;
}

// Sends what is due; returns how long until the next one (UINT64_MAX: nothing waits).
std::uint64_t SendDue() {
  const auto now = Clock::now();
  std::uint64_t wait = UINT64_MAX;
  for (auto it = g.pending.begin(); it != g.pending.end();) {
    if (it->due <= now) {
      sd_bus_send(it->via, it->message, nullptr);
      sd_bus_flush(it->via);
      sd_bus_message_unref(it->message);
      it = g.pending.erase(it);
    } else {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(it->due - now).count();
      wait = std::min<std::uint64_t>(wait, static_cast<std::uint64_t>(us));
      ++it;
    }
  }
  return wait;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--decline") {
      g.decline = true;
    } else if (value && arg == "--log") {
      log_path = value, ++i;
    } else if (value && arg == "--node") {
      g.node = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)), ++i;
    } else if (value && arg == "--version") {
      g.version = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)), ++i;
    } else if (value && arg == "--start-delay-ms") {
      g.start_delay_ms = std::atoi(value), ++i;
    } else if (value && arg == "--restore-delay-ms") {
      g.restore_delay_ms = std::atoi(value), ++i;
    } else if (value && arg == "--known-token") {
      g.tokens.insert(value), ++i;
    } else if (value && arg == "--misbehave") {
      g.misbehave = value, ++i;
    } else {
      return Usage();
    }
  }
  if (!log_path) return Usage();
  g.log = std::fopen(log_path, "a");
  if (!g.log) return Usage();

  int r = sd_bus_open_user(&g.bus);
  if (r >= 0) r = sd_bus_open_user(&g.foreign);
  if (r >= 0)
    r = sd_bus_add_object_vtable(g.bus, nullptr, kPortalPath, "org.freedesktop.portal.ScreenCast",
                                 g.misbehave == "properties-type" ? kScreenCastTextTypesVtable : kScreenCastVtable,
                                 nullptr);
  if (r >= 0) r = sd_bus_add_object_vtable(g.bus, nullptr, kPortalPath, "org.orvel.TestControl", kControlVtable, nullptr);
  if (r >= 0) r = sd_bus_request_name(g.bus, "org.freedesktop.portal.Desktop", 0);
  if (r < 0) {
    std::fprintf(stderr, "orvel_fake_portal: %s\n", std::strerror(-r));
    return 1;
  }
  for (;;) {
    while ((r = sd_bus_process(g.bus, nullptr)) > 0) {
    }
    if (r < 0) break;
    while (sd_bus_process(g.foreign, nullptr) > 0) {
    }
    const std::uint64_t wait = SendDue();
    if (sd_bus_wait(g.bus, wait) < 0) break;
  }
  return 0;
}
