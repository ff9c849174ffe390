// A desktop's side of screen sharing, for the tests: org.freedesktop.impl.portal.ScreenCast
// and the Session objects the real xdg-desktop-portal service drives. Instead of asking a
// user it grants the PipeWire node given on its command line, or declines like a user who
// cancels the prompt. It writes the options each SelectSources carried to a log, and for each
// Start the parent window and whether the dialog came ("dialog") or the remembered choice was
// restored ("restored"), as a desktop restores it from the restore_data it handed out; its
// org.orvel.TestControl.CloseSessions ends every session the way a desktop's "Stop sharing"
// does. --refuse-restore fails a Start that brings restore data, as a desktop does whose
// monitor is gone.
//
//   orvel_screencast_backend --name BUSNAME --log FILE (--node ID --size WxH | --decline)
//                            [--refuse-restore]
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

constexpr const char* kRestoreVendor = "orveltest";

// What SelectSources asked for, per session.
struct Selection {
  std::uint32_t persist_mode = 0;
  bool restore = false;  // restore data of ours came with it
};

struct Backend {
  sd_bus* bus = nullptr;
  bool decline = false;
  bool refuse_restore = false;
  std::map<std::string, Selection> selections;
  std::uint32_t node = 0;
  int width = 0, height = 0;
  std::FILE* log = nullptr;
  std::map<std::string, sd_bus_slot*> sessions;  // session path -> its exported object
};

Backend g;

void Log(const std::string& line) {
  std::fprintf(g.log, "%s\n", line.c_str());
  std::fflush(g.log);
}

// Reads the a{sv} options, writing "key=value" for each number, truth value and string, and
// noting in *selection the persist mode and whether restore data of ours came.
std::string ReadOptions(sd_bus_message* m, Selection* selection = nullptr) {
  std::string out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return "unreadable";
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
      if (selection && !std::strcmp(key, "persist_mode")) selection->persist_mode = v;
    } else if (!std::strcmp(sig, "(suv)")) {
      const char* vendor = nullptr;
      std::uint32_t format = 0;
      sd_bus_message_enter_container(m, 'v', "(suv)");
      sd_bus_message_enter_container(m, 'r', "suv");
      sd_bus_message_read(m, "su", &vendor, &format);
      sd_bus_message_skip(m, "v");
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
      const bool ours = vendor && !std::strcmp(vendor, kRestoreVendor) && format == 1;
      if (selection && !std::strcmp(key, "restore_data")) selection->restore = ours;
      out += ours ? "ours" : "foreign";
    } else if (!std::strcmp(sig, "b")) {
      int v = 0;
      sd_bus_message_read(m, "v", "b", &v);
      out += v ? "true" : "false";
    } else if (!std::strcmp(sig, "s")) {
      const char* v = nullptr;
      sd_bus_message_read(m, "v", "s", &v);
      out += v;
    } else {
      sd_bus_message_skip(m, "v");
      out += std::string("(") + sig + ")";
    }
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  return out;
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
    SD_BUS_SIGNAL("Closed", "", 0),
    SD_BUS_VTABLE_END};

int CreateSession(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *session = nullptr, *app_id = nullptr;
  sd_bus_message_read(m, "oos", &handle, &session, &app_id);
  Log(std::string("CreateSession ") + ReadOptions(m));
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_add_object_vtable(g.bus, &slot, session, "org.freedesktop.impl.portal.Session", kSessionVtable,
                                   nullptr);
  if (r < 0) return r;
  g.sessions[session] = slot;
  return sd_bus_reply_method_return(m, "ua{sv}", 0, 0);
}

int SelectSources(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *session = nullptr, *app_id = nullptr;
  sd_bus_message_read(m, "oos", &handle, &session, &app_id);
  Selection selection;
  Log(std::string("SelectSources ") + ReadOptions(m, &selection));
  g.selections[session] = selection;
  return sd_bus_reply_method_return(m, "ua{sv}", 0, 0);
}

int Start(sd_bus_message* m, void*, sd_bus_error*) {
  const char *handle = nullptr, *session = nullptr, *app_id = nullptr, *parent = nullptr;
  sd_bus_message_read(m, "ooss", &handle, &session, &app_id, &parent);
  const Selection selection = g.selections[session];
  const bool restored = selection.restore && !g.refuse_restore;
  Log(std::string("Start parent_window=") + parent + " " +
      (restored ? "restored" : selection.restore ? "refused-restore" : "dialog") + " " + ReadOptions(m));
  if (selection.restore && g.refuse_restore) return sd_bus_reply_method_return(m, "ua{sv}", 2, 0);
  if (!restored && g.decline) return sd_bus_reply_method_return(m, "ua{sv}", 1, 0);  // the user cancelled
  if (selection.persist_mode == 0)
    return sd_bus_reply_method_return(m, "ua{sv}", 0, 1, "streams", "a(ua{sv})", 1, g.node, 3, "position", "(ii)",
                                      0, 0, "size", "(ii)", g.width, g.height, "source_type", "u", 1u);
  // The portal service turns restore_data into the token the program keeps.
  return sd_bus_reply_method_return(m, "ua{sv}", 0, 3, "streams", "a(ua{sv})", 1, g.node, 3, "position", "(ii)", 0,
                                    0, "size", "(ii)", g.width, g.height, "source_type", "u", 1u, "restore_data",
                                    "(suv)", kRestoreVendor, 1u, "u", g.node, "persist_mode", "u",
                                    selection.persist_mode);
}

int GetUint(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
  std::uint32_t v = 0;
  if (!std::strcmp(property, "AvailableSourceTypes")) v = 1 | 2;       // monitors and windows
  if (!std::strcmp(property, "AvailableCursorModes")) v = 1 | 2 | 4;  // hidden, embedded, metadata
  if (!std::strcmp(property, "version")) v = 4;
  return sd_bus_message_append(reply, "u", v);
}

const sd_bus_vtable kScreenCastVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("CreateSession", "oosa{sv}", "ua{sv}", CreateSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SelectSources", "oosa{sv}", "ua{sv}", SelectSources, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Start", "oossa{sv}", "ua{sv}", Start, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("AvailableSourceTypes", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AvailableCursorModes", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("version", "u", GetUint, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

int CloseSessions(sd_bus_message* m, void*, sd_bus_error*) {
  for (auto& [path, slot] : g.sessions) {
    Log("Closed " + path);
    sd_bus_emit_signal(g.bus, path.c_str(), "org.freedesktop.impl.portal.Session", "Closed", "");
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
               "usage: orvel_screencast_backend --name BUSNAME --log FILE (--node ID --size WxH | --decline) "
               "[--refuse-restore]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = nullptr;
  const char* log_path = nullptr;
  bool have_node = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--decline") {
      g.decline = true;
    } else if (arg == "--refuse-restore") {
      g.refuse_restore = true;
    } else if (value && arg == "--name") {
      name = value, ++i;
    } else if (value && arg == "--log") {
      log_path = value, ++i;
    } else if (value && arg == "--node") {
      g.node = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)), have_node = true, ++i;
    } else if (value && arg == "--size" && std::sscanf(value, "%dx%d", &g.width, &g.height) == 2) {
      ++i;
    } else {
      return Usage();
    }
  }
  if (!name || !log_path || (!g.decline && (!have_node || g.width <= 0 || g.height <= 0))) return Usage();
  g.log = std::fopen(log_path, "a");
  if (!g.log) return Usage();

  int r = sd_bus_open_user(&g.bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(g.bus, nullptr, kPortalPath, "org.freedesktop.impl.portal.ScreenCast",
                                 kScreenCastVtable, nullptr);
  if (r >= 0) r = sd_bus_add_object_vtable(g.bus, nullptr, kPortalPath, "org.orvel.TestControl", kControlVtable, nullptr);
  if (r >= 0) r = sd_bus_request_name(g.bus, name, 0);
  if (r < 0) {
    std::fprintf(stderr, "orvel_screencast_backend: %s\n", std::strerror(-r));
    return 1;
  }
  for (;;) {
    r = sd_bus_process(g.bus, nullptr);
    if (r < 0) break;
    if (r == 0 && sd_bus_wait(g.bus, UINT64_MAX) < 0) break;
  }
  return 0;
}
