// The portal's replies, read field by field: a known key's variant is peeked first and read
// only when its signature is the documented one, so a desktop that sends, say, a number where
// a path belongs gets an error instead of a number read into a pointer.
#include "platform/capture/portal/portal_replies.h"

#include <cstring>
#include <functional>
#include <initializer_list>

#include "platform/capture/portal/sd_bus.h"

namespace platform::portal {
namespace {

constexpr const char* kMalformed =
    "The desktop's screen-sharing portal answered in a form this program does not know";

std::string Malformed(const std::string& what) { return std::string(kMalformed) + " (" + what + ")."; }

// A known key: the variant signatures it may have, and how to read it once it has one.
struct Field {
  const char* key;
  std::initializer_list<const char*> signatures;
  std::function<int(sd_bus_message*, const char* signature)> read;  // < 0: unreadable
};

// Reads an a{sv} dictionary at m's position, handing each known key to its field.
std::string ReadVardict(sd_bus_message* m, std::initializer_list<Field> fields) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return Malformed("results are not a{sv}");
  int r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    char type = 0;
    const char* signature = nullptr;
    if (sd_bus_message_read(m, "s", &key) <= 0 || !key) return Malformed("a key cannot be read");
    if (sd_bus_message_peek_type(m, &type, &signature) <= 0 || type != 'v' || !signature)
      return Malformed("a value cannot be read");
    const Field* field = nullptr;
    for (const Field& f : fields)
      if (!std::strcmp(f.key, key)) field = &f;
    if (!field) {
      if (sd_bus_message_skip(m, "v") < 0) return Malformed("a value cannot be skipped");
    } else {
      bool typed = false;
      for (const char* s : field->signatures) typed = typed || !std::strcmp(s, signature);
      if (!typed) return Malformed(std::string(field->key) + " is of type " + signature);
      if (sd_bus_message_enter_container(m, 'v', signature) <= 0 || field->read(m, signature) < 0 ||
          sd_bus_message_exit_container(m) < 0)
        return Malformed(std::string(field->key) + " cannot be read");
    }
    if (sd_bus_message_exit_container(m) < 0) return Malformed("an entry does not end");
  }
  if (r < 0 || sd_bus_message_exit_container(m) < 0) return Malformed("results do not end");
  return "";
}

int ReadUint(sd_bus_message* m, std::uint32_t* out) { return sd_bus_message_read_basic(m, 'u', out); }

}  // namespace

std::string ReadProperties(sd_bus_message* m, PortalProperties* out) {
  *out = PortalProperties{};
  if (sd_bus_message_rewind(m, 1) < 0 || !sd_bus_message_has_signature(m, "a{sv}"))
    return Malformed("properties are not a{sv}");
  return ReadVardict(m, {
      {"version", {"u"}, [&](sd_bus_message* v, const char*) { return ReadUint(v, &out->version); }},
      {"AvailableSourceTypes", {"u"}, [&](sd_bus_message* v, const char*) { return ReadUint(v, &out->source_types); }},
      {"AvailableCursorModes", {"u"}, [&](sd_bus_message* v, const char*) { return ReadUint(v, &out->cursor_modes); }},
  });
}

std::string ReadResponseCode(sd_bus_message* m, std::uint32_t* code) {
  if (sd_bus_message_rewind(m, 1) < 0 || !sd_bus_message_has_signature(m, "ua{sv}"))
    return Malformed("a Response that is not (u a{sv})");
  if (sd_bus_message_read_basic(m, 'u', code) <= 0) return Malformed("a Response without its code");
  return "";
}

std::string ReadSessionCreated(sd_bus_message* m, std::string* session) {
  session->clear();
  // Documented as a string; some portals send the object path it holds as one.
  const std::string why = ReadVardict(
      m, {{"session_handle", {"s", "o"}, [&](sd_bus_message* v, const char* signature) {
             const char* handle = nullptr;
             const int r = sd_bus_message_read_basic(v, signature[0], &handle);
             if (r > 0 && handle) *session = handle;
             return r;
           }}});
  if (!why.empty()) return why;
  if (session->empty() || (*session)[0] != '/') return "The desktop's screen-sharing portal answered without a session.";
  return "";
}

std::string ReadStartResults(sd_bus_message* m, StartResults* out) {
  *out = StartResults{};
  bool have_stream = false;
  const std::string why = ReadVardict(
      m, {{"streams", {"a(ua{sv})"},
           [&](sd_bus_message* v, const char*) {
             int r = sd_bus_message_enter_container(v, 'a', "(ua{sv})");
             if (r <= 0) return r < 0 ? r : -1;
             // One monitor was asked for; the first stream is it.
             while ((r = sd_bus_message_enter_container(v, 'r', "ua{sv}")) > 0) {
               std::uint32_t node = 0;
               if ((r = ReadUint(v, &node)) < 0 || (r = sd_bus_message_skip(v, "a{sv}")) < 0 ||
                   (r = sd_bus_message_exit_container(v)) < 0)
                 return r;
               if (!have_stream) out->node_id = node;
               have_stream = true;
             }
             if (r < 0) return r;
             return sd_bus_message_exit_container(v);
           }},
          {"restore_token", {"s"}, [&](sd_bus_message* v, const char*) {
             const char* token = nullptr;
             const int r = sd_bus_message_read_basic(v, 's', &token);
             if (r > 0 && token) {
               out->restore_token = token;
               out->has_token = true;
             }
             return r;
           }}});
  if (!why.empty()) return why;
  if (!have_stream) return "The desktop started screen sharing but offered no monitor to mirror.";
  return "";
}

}  // namespace platform::portal
