#pragma once
// The Keychain queue with what its jobs reach: a secret service that never answers holds its
// call for good, so quitting does not wait for it. The lane is handed over at the end: when its
// jobs have not run within a short grace, it is left to its thread, its store calls fail at
// once, and what they post reaches the main thread no more. Everything a late job touches
// belongs to the lane, which then lives as long as that thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <mutex>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/SecretStore.h"

namespace voice {

class KeychainLane {
public:
    // How long the end of the program gives a healthy service to take the last key.
    static constexpr auto kGrace = std::chrono::milliseconds(500);

    KeychainLane(base::Scheduler& scheduler, platform::SecretStore* secrets, base::SerialQueue::Mode mode);
    KeychainLane(const KeychainLane&) = delete;
    KeychainLane& operator=(const KeychainLane&) = delete;

    base::SerialQueue& queue() { return queue_; }
    // The main thread as the jobs reach it, and the store they call; none when there is none.
    base::Scheduler& scheduler() { return scheduler_; }
    platform::SecretStore* secrets() { return secrets_.target ? &secrets_ : nullptr; }

    // Ends the lane: deleted once the jobs queued so far have run within `grace`; otherwise cut
    // off from the main thread and the store and left to its thread.
    static void close(std::unique_ptr<KeychainLane> lane, base::Duration grace = kGrace);

private:
    // Forwards to the main thread's scheduler until cut off.
    class Gate final : public base::Scheduler {
    public:
        explicit Gate(base::Scheduler& target) : target_(&target), clock_(target.clock()) {}
        base::TaskId post(std::function<void()> work) override;
        base::TaskId after(base::Duration delay, std::function<void()> work) override;
        base::TaskId every(base::Duration interval, std::function<void()> work) override;
        void cancel(base::TaskId id) override;
        const base::Clock& clock() const override { return clock_; }
        void cut();

    private:
        std::mutex mutex_;
        base::Scheduler* target_;
        const base::Clock& clock_;
    };
    // Forwards to the store until cut off; then every call fails without reaching it.
    class Store final : public platform::SecretStore {
    public:
        explicit Store(platform::SecretStore* target) : target(target) {}
        std::string load(const std::string& account) override;
        bool save(const std::string& account, const std::string& secret) override;
        bool remove(const std::string& account) override;
        platform::SecretStore* const target;
        std::atomic<bool> cut{false};
    };

    Gate scheduler_;
    Store secrets_;
    base::SerialQueue queue_;
};

}  // namespace voice
