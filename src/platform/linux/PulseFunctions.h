/*
 * Lets the sound-server clients call libpulse through a table of functions instead of linking to
 * it by name. One list of names is the single source for the table's members, and pulse() hands
 * out the filled table, so a call reads like the plain libpulse one with pulse() in front, as in
 * pulse().pa_stream_unref(stream). A client has to look at loaded before its first call.
 * connectPulse does this for the clients that go through it: it leaves their loop null when the
 * library did not load, and a null loop then keeps closePulse from calling anything.
 */
#pragma once
// The functions of libpulse that the sound-server clients call, loaded on first use (see
// LateLibrary.h).
#include <pulse/pulseaudio.h>

#include "platform/linux/LateLibrary.h"

// The list applies F to each name in turn with no separator between the results, so whatever macro
// is passed as F has to produce complete declarations or statements by itself. A libpulse function
// that is not listed has no member in PulseFunctions, and calling it through pulse() does not
// compile: add its name here first, keeping the backslash on each line but the last.
// PA_CONTEXT_IS_GOOD and PA_STREAM_IS_GOOD need no entry, because libpulse's headers define them
// inline.
#define BRISKLET_PULSE_FUNCTIONS(F)                                                                  \
    F(pa_channel_map_init_extend)                                                                    \
    F(pa_context_connect)                                                                            \
    F(pa_context_disconnect)                                                                         \
    F(pa_context_get_server_info)                                                                    \
    F(pa_context_get_sink_info_by_name)                                                              \
    F(pa_context_get_source_info_by_name)                                                            \
    F(pa_context_get_state)                                                                          \
    F(pa_context_new)                                                                                \
    F(pa_context_set_state_callback)                                                                 \
    F(pa_context_set_subscribe_callback)                                                             \
    F(pa_context_subscribe)                                                                          \
    F(pa_context_unref)                                                                              \
    F(pa_operation_cancel)                                                                           \
    F(pa_operation_unref)                                                                            \
    F(pa_sample_spec_valid)                                                                          \
    F(pa_stream_begin_write)                                                                         \
    F(pa_stream_cancel_write)                                                                        \
    F(pa_stream_connect_playback)                                                                    \
    F(pa_stream_connect_record)                                                                      \
    F(pa_stream_disconnect)                                                                          \
    F(pa_stream_drain)                                                                               \
    F(pa_stream_drop)                                                                                \
    F(pa_stream_get_state)                                                                           \
    F(pa_stream_new)                                                                                 \
    F(pa_stream_peek)                                                                                \
    F(pa_stream_readable_size)                                                                       \
    F(pa_stream_set_read_callback)                                                                   \
    F(pa_stream_set_state_callback)                                                                  \
    F(pa_stream_set_write_callback)                                                                  \
    F(pa_stream_unref)                                                                               \
    F(pa_stream_write)                                                                               \
    F(pa_threaded_mainloop_free)                                                                     \
    F(pa_threaded_mainloop_get_api)                                                                  \
    F(pa_threaded_mainloop_lock)                                                                     \
    F(pa_threaded_mainloop_new)                                                                      \
    F(pa_threaded_mainloop_signal)                                                                   \
    F(pa_threaded_mainloop_start)                                                                    \
    F(pa_threaded_mainloop_stop)                                                                     \
    F(pa_threaded_mainloop_unlock)                                                                   \
    F(pa_threaded_mainloop_wait)

namespace platform::linux_desktop {

// The members come from the list above, one for each name, so the struct never needs editing when
// a function is added. The flag stands for the table as a whole: a single name that is not found
// turns the sound server off for every client, even one that would not call it. Think of that
// before listing a function that only newer libpulse releases have. Clients get the table as a
// const reference and only read it, from their own threads and from the loop's.
struct PulseFunctions {
    BRISKLET_PULSE_FUNCTIONS(BRISKLET_LATE_SLOT)
    // Every function was found; when not, there is no sound server to talk to.
    bool loaded = true;
};

// libpulse's functions, loaded by the first call.
const PulseFunctions& pulse();

}  // namespace platform::linux_desktop
