/*
 * Runs secret store jobs on their own queue and lets the program quit even if one of them hangs.
 * Jobs reach the main thread and the store through two forwarders, which close cuts when the queue
 * misses its grace period; the lane is then left allocated for the thread still using it.
 */
#include "voice/KeychainLane.h"

#include <condition_variable>

#include "base/Log.h"

namespace voice {

// The queue is the last member, so it is destroyed first, while the forwarders its jobs use still
// exist.
KeychainLane::KeychainLane(base::Scheduler& scheduler, platform::SecretStore* secrets, base::SerialQueue::Mode mode)
    : scheduler_(scheduler), secrets_(secrets), queue_("larkspin.keychain", mode) {}

void KeychainLane::close(std::unique_ptr<KeychainLane> lane, base::Duration grace) {
    if (!lane) return;
    struct Done {
        std::mutex mutex;
        std::condition_variable signal;
        bool done = false;
    };
    // Shared with the marker job, which may run long after this function has timed out and
    // returned.
    auto done = std::make_shared<Done>();
    lane->queue_.async([done] {
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->signal.notify_all();
    });
    bool ran;
    {
        std::unique_lock lock(done->mutex);
        // The predicate is tested before waiting, so a marker that has already run is not missed.
        ran = done->signal.wait_for(lock, grace, [&] { return done->done; });
    }
    if (ran) return;  // the queue is idle: its thread ends with it
    base::log("the secret service does not answer; quitting without waiting for it");
    // An atomic flag and not a lock: a hung store call would hold the lock and block this thread
    // too.
    lane->secrets_.cut = true;
    lane->scheduler_.cut();
    // Its thread still runs a call into the service and uses the lane afterwards.
    (void)lane.release();
}

// The lock is held while forwarding, so once cut has returned no call can still be on its way to
// the target. After that the work is dropped and an empty id returned.
base::TaskId KeychainLane::Gate::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    return target_ ? target_->post(std::move(work)) : base::TaskId{};
}

base::TaskId KeychainLane::Gate::after(base::Duration delay, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    return target_ ? target_->after(delay, std::move(work)) : base::TaskId{};
}

base::TaskId KeychainLane::Gate::every(base::Duration interval, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    return target_ ? target_->every(interval, std::move(work)) : base::TaskId{};
}

void KeychainLane::Gate::cancel(base::TaskId id) {
    std::lock_guard lock(mutex_);
    if (target_) target_->cancel(id);
}

void KeychainLane::Gate::cut() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
}

std::string KeychainLane::Store::load(const std::string& account) { return cut ? std::string() : target->load(account); }

bool KeychainLane::Store::save(const std::string& account, const std::string& secret) {
    return !cut && target->save(account, secret);
}

bool KeychainLane::Store::remove(const std::string& account) { return !cut && target->remove(account); }

}  // namespace voice
