// The functions of libwayland-client the screencopy route calls, each once with its
// signature, the protocol headers' inline requests and listeners (wl_proxy_*) among them.
// Expanded by wayland_client_library.h into the table, its check against wayland-client's
// own declarations and the loading. No include guard: each includer defines
// ORVEL_WAYLAND_CLIENT_FUNCTION(result, name, parameters) first.
ORVEL_WAYLAND_CLIENT_FUNCTION(struct wl_display*, wl_display_connect, (const char*))
ORVEL_WAYLAND_CLIENT_FUNCTION(void, wl_display_disconnect, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_get_fd, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_get_error, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_flush, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_prepare_read, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(void, wl_display_cancel_read, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_read_events, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_display_dispatch_pending, (struct wl_display*))
ORVEL_WAYLAND_CLIENT_FUNCTION(struct wl_proxy*, wl_proxy_marshal_flags,
                              (struct wl_proxy*, uint32_t, const struct wl_interface*, uint32_t, uint32_t, ...))
ORVEL_WAYLAND_CLIENT_FUNCTION(int, wl_proxy_add_listener, (struct wl_proxy*, void (**)(void), void*))
ORVEL_WAYLAND_CLIENT_FUNCTION(void, wl_proxy_destroy, (struct wl_proxy*))
ORVEL_WAYLAND_CLIENT_FUNCTION(uint32_t, wl_proxy_get_version, (struct wl_proxy*))
ORVEL_WAYLAND_CLIENT_FUNCTION(void, wl_proxy_set_user_data, (struct wl_proxy*, void*))
ORVEL_WAYLAND_CLIENT_FUNCTION(void*, wl_proxy_get_user_data, (struct wl_proxy*))
