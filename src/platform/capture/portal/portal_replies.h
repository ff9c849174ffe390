// What the ScreenCast portal's replies say, read from their D-Bus messages: the properties'
// GetAll, each request's Response, the results of CreateSession and Start. Every known field
// is read only when its type is the one the portal documents; any other type, or a reply of
// the wrong shape, is the desktop failing, and the reader says so in words for the box.
// Unknown fields are skipped. No bus is needed: the readers see only the message.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace platform::portal {

// org.freedesktop.DBus.Properties.GetAll of org.freedesktop.portal.ScreenCast (a{sv}).
struct PortalProperties {
  std::uint32_t version = 0;
  std::uint32_t source_types = 0;  // AvailableSourceTypes: 1 monitor, 2 window, 4 virtual
  std::uint32_t cursor_modes = 0;  // AvailableCursorModes: 1 hidden, 2 embedded, 4 metadata
};

// What Start's results carry: the first stream's PipeWire node, and the token that lets the
// next start skip the dialog (only when the desktop handed one out).
struct StartResults {
  std::uint32_t node_id = 0;
  bool has_token = false;
  std::string restore_token;
};

// Each reads m from its start and returns "" or why the reply cannot be used.
std::string ReadProperties(sd_bus_message* m, PortalProperties* out);
// org.freedesktop.portal.Request.Response (u a{sv}): the code; the results stay to be read.
std::string ReadResponseCode(sd_bus_message* m, std::uint32_t* code);
// The results of a CreateSession Response, after its code: the session's object path.
std::string ReadSessionCreated(sd_bus_message* m, std::string* session);
// The results of a Start Response, after its code.
std::string ReadStartResults(sd_bus_message* m, StartResults* out);

}  // namespace platform::portal
