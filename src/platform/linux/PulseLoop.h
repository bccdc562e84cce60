#pragma once
// What the libpulse clients share: the threaded main loop's lock, and a bounded wait for an
// answer while holding it.
#include <time.h>

#include <chrono>
#include <string>

#include "platform/linux/PulseFunctions.h"

namespace platform::linux_desktop {

struct PulseLock {
    explicit PulseLock(pa_threaded_mainloop* l) : loop(l) { pulse().pa_threaded_mainloop_lock(loop); }
    ~PulseLock() { pulse().pa_threaded_mainloop_unlock(loop); }
    PulseLock(const PulseLock&) = delete;
    PulseLock& operator=(const PulseLock&) = delete;
    pa_threaded_mainloop* loop;
};

// Waits (lock held) until `done` or `timeout`; false on the time-out. The loop's thread answers
// under the lock, so it is let go between short sleeps: a lost signal never hangs the wait.
template <typename Done>
bool waitLocked(pa_threaded_mainloop* loop, std::chrono::milliseconds timeout, Done done) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pulse().pa_threaded_mainloop_unlock(loop);
        struct timespec ts{0, 2'000'000};
        nanosleep(&ts, nullptr);
        pulse().pa_threaded_mainloop_lock(loop);
    }
    return true;
}

// Starts a threaded main loop with a context named `name` connected to `server` (the
// default server when empty), never spawning one, and waits up to `timeout` for it to be
// ready. `loop` and `context` are set as far as it got, for the owner to close with
// closePulse; false when no server answered.
inline bool connectPulse(pa_threaded_mainloop*& loop, pa_context*& context, const char* name,
                         const std::string& server, std::chrono::milliseconds timeout) {
    loop = pulse().loaded ? pulse().pa_threaded_mainloop_new() : nullptr;
    if (!loop) return false;
    context = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(loop), name);
    if (!context) return false;
    pulse().pa_context_set_state_callback(
        context, [](pa_context*, void* l) { pulse().pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
        loop);
    if (pulse().pa_context_connect(context, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pulse().pa_threaded_mainloop_start(loop) < 0) return false;
    PulseLock lock(loop);
    waitLocked(loop, timeout, [&] {
        auto s = pulse().pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    return pulse().pa_context_get_state(context) == PA_CONTEXT_READY;
}

// Lets go of what connectPulse made, once the loop is stopped.
inline void closePulse(pa_threaded_mainloop* loop, pa_context* context) {
    if (context) {
        pulse().pa_context_disconnect(context);
        pulse().pa_context_unref(context);
    }
    if (loop) pulse().pa_threaded_mainloop_free(loop);
}

}  // namespace platform::linux_desktop
