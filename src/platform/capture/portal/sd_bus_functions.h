// The functions of libsystemd's sd-bus the portal route calls, each once with its signature.
// Expanded by sd_bus_library.h into the table, its check against sd-bus.h's own declarations
// and the loading. No include guard: each includer defines
// ORVEL_SD_BUS_FUNCTION(result, name, parameters) first.
ORVEL_SD_BUS_FUNCTION(int, sd_bus_open_user, (sd_bus**))
ORVEL_SD_BUS_FUNCTION(sd_bus*, sd_bus_flush_close_unref, (sd_bus*))
ORVEL_SD_BUS_FUNCTION(sd_bus*, sd_bus_close_unref, (sd_bus*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_flush, (sd_bus*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_get_fd, (sd_bus*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_get_unique_name, (sd_bus*, const char**))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_process, (sd_bus*, sd_bus_message**))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_wait, (sd_bus*, uint64_t))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_send, (sd_bus*, sd_bus_message*, uint64_t*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_call_async,
                      (sd_bus*, sd_bus_slot**, sd_bus_message*, sd_bus_message_handler_t, void*, uint64_t))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_match_signal_async,
                      (sd_bus*, sd_bus_slot**, const char*, const char*, const char*, const char*,
                       sd_bus_message_handler_t, sd_bus_message_handler_t, void*))
ORVEL_SD_BUS_FUNCTION(sd_bus_slot*, sd_bus_slot_unref, (sd_bus_slot*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_new_method_call,
                      (sd_bus*, sd_bus_message**, const char*, const char*, const char*, const char*))
ORVEL_SD_BUS_FUNCTION(sd_bus_message*, sd_bus_message_unref, (sd_bus_message*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_set_expect_reply, (sd_bus_message*, int))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_append, (sd_bus_message*, const char*, ...))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_append_basic, (sd_bus_message*, char, const void*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_open_container, (sd_bus_message*, char, const char*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_close_container, (sd_bus_message*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_read, (sd_bus_message*, const char*, ...))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_read_basic, (sd_bus_message*, char, void*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_peek_type, (sd_bus_message*, char*, const char**))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_enter_container, (sd_bus_message*, char, const char*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_exit_container, (sd_bus_message*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_skip, (sd_bus_message*, const char*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_rewind, (sd_bus_message*, int))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_has_signature, (sd_bus_message*, const char*))
ORVEL_SD_BUS_FUNCTION(int, sd_bus_message_is_method_error, (sd_bus_message*, const char*))
ORVEL_SD_BUS_FUNCTION(const sd_bus_error*, sd_bus_message_get_error, (sd_bus_message*))
ORVEL_SD_BUS_FUNCTION(const char*, sd_bus_message_get_sender, (sd_bus_message*))
