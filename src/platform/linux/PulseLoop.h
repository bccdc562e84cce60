#pragma once
// What the libpulse clients share: the threaded main loop's lock, and a bounded wait for an
// answer while holding it.
#include <pulse/thread-mainloop.h>
#include <time.h>

#include <chrono>

namespace platform::linux_desktop {

struct PulseLock {
    explicit PulseLock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~PulseLock() { pa_threaded_mainloop_unlock(loop); }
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
        pa_threaded_mainloop_unlock(loop);
        struct timespec ts{0, 2'000'000};
        nanosleep(&ts, nullptr);
        pa_threaded_mainloop_lock(loop);
    }
    return true;
}

}  // namespace platform::linux_desktop
