// The functions of libpipewire-0.3 the portal route's stream calls, each once with its
// signature (the pw_loop_* and spa_* helpers are the headers' own inline code, through the
// loop's interface). Expanded by pipewire_library.h into the table, its check against
// PipeWire's own declarations and the loading. No include guard: each includer defines
// ORVEL_PIPEWIRE_FUNCTION(result, name, parameters) first.
ORVEL_PIPEWIRE_FUNCTION(void, pw_init, (int*, char***))
ORVEL_PIPEWIRE_FUNCTION(struct pw_loop*, pw_loop_new, (const struct spa_dict*))
ORVEL_PIPEWIRE_FUNCTION(void, pw_loop_destroy, (struct pw_loop*))
ORVEL_PIPEWIRE_FUNCTION(struct pw_context*, pw_context_new, (struct pw_loop*, struct pw_properties*, size_t))
ORVEL_PIPEWIRE_FUNCTION(void, pw_context_destroy, (struct pw_context*))
ORVEL_PIPEWIRE_FUNCTION(struct pw_core*, pw_context_connect, (struct pw_context*, struct pw_properties*, size_t))
ORVEL_PIPEWIRE_FUNCTION(struct pw_core*, pw_context_connect_fd,
                        (struct pw_context*, int, struct pw_properties*, size_t))
ORVEL_PIPEWIRE_FUNCTION(int, pw_core_disconnect, (struct pw_core*))
ORVEL_PIPEWIRE_FUNCTION(struct pw_properties*, pw_properties_new, (const char*, ...))
ORVEL_PIPEWIRE_FUNCTION(struct pw_stream*, pw_stream_new, (struct pw_core*, const char*, struct pw_properties*))
ORVEL_PIPEWIRE_FUNCTION(void, pw_stream_destroy, (struct pw_stream*))
ORVEL_PIPEWIRE_FUNCTION(void, pw_stream_add_listener,
                        (struct pw_stream*, struct spa_hook*, const struct pw_stream_events*, void*))
ORVEL_PIPEWIRE_FUNCTION(int, pw_stream_connect,
                        (struct pw_stream*, enum pw_direction, uint32_t, enum pw_stream_flags,
                         const struct spa_pod**, uint32_t))
ORVEL_PIPEWIRE_FUNCTION(int, pw_stream_update_params, (struct pw_stream*, const struct spa_pod**, uint32_t))
ORVEL_PIPEWIRE_FUNCTION(struct pw_buffer*, pw_stream_dequeue_buffer, (struct pw_stream*))
ORVEL_PIPEWIRE_FUNCTION(int, pw_stream_queue_buffer, (struct pw_stream*, struct pw_buffer*))
