// libsystemd's sd-bus through the table the portal route loads: include this instead of
// <systemd/sd-bus.h> where its functions are called. Every call by the library's name goes
// through the table.
#pragma once

#include "platform/capture/portal/sd_bus_library.h"

// After the real declarations, one line a function (a macro cannot define macros); one left
// out is an undefined reference at link time, since the program does not link the library.
#define sd_bus_open_user platform::portal::sd_bus_library.sd_bus_open_user
#define sd_bus_flush_close_unref platform::portal::sd_bus_library.sd_bus_flush_close_unref
#define sd_bus_close_unref platform::portal::sd_bus_library.sd_bus_close_unref
#define sd_bus_flush platform::portal::sd_bus_library.sd_bus_flush
#define sd_bus_get_fd platform::portal::sd_bus_library.sd_bus_get_fd
#define sd_bus_get_unique_name platform::portal::sd_bus_library.sd_bus_get_unique_name
#define sd_bus_process platform::portal::sd_bus_library.sd_bus_process
#define sd_bus_wait platform::portal::sd_bus_library.sd_bus_wait
#define sd_bus_send platform::portal::sd_bus_library.sd_bus_send
#define sd_bus_call_async platform::portal::sd_bus_library.sd_bus_call_async
#define sd_bus_match_signal_async platform::portal::sd_bus_library.sd_bus_match_signal_async
#define sd_bus_slot_unref platform::portal::sd_bus_library.sd_bus_slot_unref
#define sd_bus_message_new_method_call platform::portal::sd_bus_library.sd_bus_message_new_method_call
#define sd_bus_message_unref platform::portal::sd_bus_library.sd_bus_message_unref
#define sd_bus_message_set_expect_reply platform::portal::sd_bus_library.sd_bus_message_set_expect_reply
#define sd_bus_message_append platform::portal::sd_bus_library.sd_bus_message_append
#define sd_bus_message_append_basic platform::portal::sd_bus_library.sd_bus_message_append_basic
#define sd_bus_message_open_container platform::portal::sd_bus_library.sd_bus_message_open_container
#define sd_bus_message_close_container platform::portal::sd_bus_library.sd_bus_message_close_container
#define sd_bus_message_read platform::portal::sd_bus_library.sd_bus_message_read
#define sd_bus_message_read_basic platform::portal::sd_bus_library.sd_bus_message_read_basic
#define sd_bus_message_peek_type platform::portal::sd_bus_library.sd_bus_message_peek_type
#define sd_bus_message_enter_container platform::portal::sd_bus_library.sd_bus_message_enter_container
#define sd_bus_message_exit_container platform::portal::sd_bus_library.sd_bus_message_exit_container
#define sd_bus_message_skip platform::portal::sd_bus_library.sd_bus_message_skip
#define sd_bus_message_rewind platform::portal::sd_bus_library.sd_bus_message_rewind
#define sd_bus_message_has_signature platform::portal::sd_bus_library.sd_bus_message_has_signature
#define sd_bus_message_is_method_error platform::portal::sd_bus_library.sd_bus_message_is_method_error
#define sd_bus_message_get_error platform::portal::sd_bus_library.sd_bus_message_get_error
#define sd_bus_message_get_sender platform::portal::sd_bus_library.sd_bus_message_get_sender
