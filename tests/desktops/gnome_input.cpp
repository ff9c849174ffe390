// Input into a GNOME session as a remote-desktop client sends it: mutter's
// org.gnome.Mutter.RemoteDesktop, with absolute pointer motion on a ScreenCast stream of the
// monitor. One session per run, closed when the run ends.
//   orvel_gnome_input click X Y [CONNECTOR LEFT TOP]   left click at (X, Y) of the desktop
//   orvel_gnome_input move X Y [CONNECTOR LEFT TOP]    the pointer to (X, Y)
// The motion goes on a stream of the monitor CONNECTOR, whose top-left is at (LEFT, TOP) of the
// desktop; without them, of the primary monitor, at the origin.
// Exits 0 once mutter has taken every event, 1 with a message otherwise. A motion that comes
// before the stream is set up is dropped by mutter, so the motion is sent again until the
// shell (its Eval, opened by the tests' extension) has the pointer there.
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kRdName = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kScName = "org.gnome.Mutter.ScreenCast";
constexpr int kLeftButton = 0x110;  // BTN_LEFT

sd_bus* g_bus = nullptr;

[[noreturn]] void Fail(const char* what, const sd_bus_error* error, int r) {
  std::fprintf(stderr, "orvel_gnome_input: %s: %s\n", what,
               error && error->message ? error->message : std::strerror(-r));
  std::exit(1);
}

// A method call whose reply carries one object path (or nothing, when out is null).
void Call(const char* dest, const char* path, const char* iface, const char* method, std::string* out,
          const char* types = "", ...) {
  sd_bus_message* m = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(g_bus, &m, dest, path, iface, method);
  if (r < 0) Fail(method, nullptr, r);
  va_list ap;
  va_start(ap, types);
  if (*types) r = sd_bus_message_appendv(m, types, ap);
  va_end(ap);
  if (r < 0) Fail(method, nullptr, r);
  r = sd_bus_call(g_bus, m, 10 * 1000 * 1000, &error, &reply);
  if (r < 0) Fail(method, &error, r);
  if (out) {
    const char* p = nullptr;
    if (sd_bus_message_read(reply, "o", &p) < 0) Fail(method, nullptr, -EBADMSG);
    *out = p;
  }
  sd_bus_message_unref(reply);
  sd_bus_message_unref(m);
}

// Where the shell has the pointer, or false when it does not say.
bool PointerAt(int x, int y) {
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (sd_bus_call_method(g_bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval", &error,
                         &reply, "s", "global.get_pointer().slice(0, 2).join(' ')") < 0) {
    sd_bus_error_free(&error);
    return false;
  }
  int ok = 0;
  const char* text = nullptr;
  int px = -1, py = -1;
  if (sd_bus_message_read(reply, "bs", &ok, &text) >= 0 && ok) std::sscanf(text, "\"%d %d\"", &px, &py);
  sd_bus_message_unref(reply);
  return px == x && py == y;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if ((verb != "click" && verb != "move") || (argc != 4 && argc != 7)) {
    std::fprintf(stderr, "usage: orvel_gnome_input click|move X Y [CONNECTOR LEFT TOP]\n");
    return 2;
  }
  const char* connector = argc == 7 ? argv[4] : "";  // "" is the primary monitor
  const int left = argc == 7 ? std::atoi(argv[5]) : 0, top = argc == 7 ? std::atoi(argv[6]) : 0;
  int r = sd_bus_open_user(&g_bus);
  if (r < 0) Fail("session bus", nullptr, r);

  std::string rd_session, sc_session, stream;
  Call(kRdName, "/org/gnome/Mutter/RemoteDesktop", kRdName, "CreateSession", &rd_session);
  const char* rd_iface = "org.gnome.Mutter.RemoteDesktop.Session";
  char* session_id = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_get_property_string(g_bus, kRdName, rd_session.c_str(), rd_iface, "SessionId", &error,
                                 &session_id);
  if (r < 0) Fail("SessionId", &error, r);
  Call(kScName, "/org/gnome/Mutter/ScreenCast", kScName, "CreateSession", &sc_session, "a{sv}", 1,
       "remote-desktop-session-id", "s", session_id);
  std::free(session_id);
  // The stream only anchors the absolute coordinates.
  Call(kScName, sc_session.c_str(), "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor", &stream,
       "sa{sv}", connector, 0);
  Call(kRdName, rd_session.c_str(), rd_iface, "Start", nullptr);

  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  bool there = false;
  for (int attempt = 0; attempt < 40 && !there; ++attempt) {
    Call(kRdName, rd_session.c_str(), rd_iface, "NotifyPointerMotionAbsolute", nullptr, "sdd",
         stream.c_str(), static_cast<double>(x - left) + 0.5, static_cast<double>(y - top) + 0.5);
    usleep(50 * 1000);
    there = PointerAt(x, y);
  }
  if (!there) Fail("the pointer did not get there", nullptr, -ETIMEDOUT);
  if (verb == "click") {
    usleep(50 * 1000);  // a hand rests before it presses
    Call(kRdName, rd_session.c_str(), rd_iface, "NotifyPointerButton", nullptr, "ib", kLeftButton, 1);
    usleep(120 * 1000);
    Call(kRdName, rd_session.c_str(), rd_iface, "NotifyPointerButton", nullptr, "ib", kLeftButton, 0);
  }
  usleep(300 * 1000);  // the events reach the seat before the session's devices go
  Call(kRdName, rd_session.c_str(), rd_iface, "Stop", nullptr);
  sd_bus_flush_close_unref(g_bus);
  return 0;
}
