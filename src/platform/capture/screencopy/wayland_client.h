// libwayland-client through the table the screencopy route loads: include this instead of
// <wayland-client.h>. Every call by the library's name goes through the table, the inline
// requests and listeners of the protocol headers too; the wl_*_interface descriptions those
// headers refer to are our own, made by wayland-scanner from wayland.xml (screencopy.cmake).
#pragma once

#include "platform/capture/screencopy/wayland_client_library.h"

// After the real declarations, one line a function (a macro cannot define macros); one left
// out is an undefined reference at link time, since the program does not link the library.
#define wl_display_connect platform::screencopy::wayland_client_library.wl_display_connect
#define wl_display_disconnect platform::screencopy::wayland_client_library.wl_display_disconnect
#define wl_display_get_fd platform::screencopy::wayland_client_library.wl_display_get_fd
#define wl_display_get_error platform::screencopy::wayland_client_library.wl_display_get_error
#define wl_display_flush platform::screencopy::wayland_client_library.wl_display_flush
#define wl_display_prepare_read platform::screencopy::wayland_client_library.wl_display_prepare_read
#define wl_display_cancel_read platform::screencopy::wayland_client_library.wl_display_cancel_read
#define wl_display_read_events platform::screencopy::wayland_client_library.wl_display_read_events
#define wl_display_dispatch_pending platform::screencopy::wayland_client_library.wl_display_dispatch_pending
#define wl_proxy_marshal_flags platform::screencopy::wayland_client_library.wl_proxy_marshal_flags
#define wl_proxy_add_listener platform::screencopy::wayland_client_library.wl_proxy_add_listener
#define wl_proxy_destroy platform::screencopy::wayland_client_library.wl_proxy_destroy
#define wl_proxy_get_version platform::screencopy::wayland_client_library.wl_proxy_get_version
#define wl_proxy_set_user_data platform::screencopy::wayland_client_library.wl_proxy_set_user_data
#define wl_proxy_get_user_data platform::screencopy::wayland_client_library.wl_proxy_get_user_data

#include <wayland-client.h>
