// libpipewire-0.3 through the table the portal route loads: include this instead of
// <pipewire/pipewire.h> where its functions are called. Every call by the library's name goes
// through the table.
#pragma once

#include "platform/capture/portal/pipewire_library.h"

// After the real declarations, one line a function (a macro cannot define macros); one left
// out is an undefined reference at link time, since the program does not link the library.
#define pw_init platform::portal::pipewire_library.pw_init
#define pw_loop_new platform::portal::pipewire_library.pw_loop_new
#define pw_loop_destroy platform::portal::pipewire_library.pw_loop_destroy
#define pw_context_new platform::portal::pipewire_library.pw_context_new
#define pw_context_destroy platform::portal::pipewire_library.pw_context_destroy
#define pw_context_connect platform::portal::pipewire_library.pw_context_connect
#define pw_context_connect_fd platform::portal::pipewire_library.pw_context_connect_fd
#define pw_core_disconnect platform::portal::pipewire_library.pw_core_disconnect
#define pw_properties_new platform::portal::pipewire_library.pw_properties_new
#define pw_stream_new platform::portal::pipewire_library.pw_stream_new
#define pw_stream_destroy platform::portal::pipewire_library.pw_stream_destroy
#define pw_stream_add_listener platform::portal::pipewire_library.pw_stream_add_listener
#define pw_stream_connect platform::portal::pipewire_library.pw_stream_connect
#define pw_stream_update_params platform::portal::pipewire_library.pw_stream_update_params
#define pw_stream_dequeue_buffer platform::portal::pipewire_library.pw_stream_dequeue_buffer
#define pw_stream_queue_buffer platform::portal::pipewire_library.pw_stream_queue_buffer
