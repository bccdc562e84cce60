#pragma once
// The scheduler of tests: nothing runs until the test moves the clock or drains the queue.
#include <map>
#include <mutex>
#include <vector>

#include "base/Scheduler.h"

namespace base {

class ManualScheduler final : public Scheduler {
public:
    ManualScheduler() = default;

    TaskId post(std::function<void()> work) override;
    TaskId after(Duration delay, std::function<void()> work) override;
    TaskId every(Duration interval, std::function<void()> work) override;
    void cancel(TaskId id) override;
    const Clock& clock() const override { return clock_; }

    ManualClock& manualClock() { return clock_; }

    // Runs everything that is due now, including work that due work posts.
    void runPending();
    // Moves the clock forward, running each task at its own time in order.
    void advance(Duration by);
    // How many tasks wait (posted or timed).
    std::size_t pendingCount() const;

private:
    struct Task {
        TaskId id;
        Instant due;
        Duration interval;  // zero for one-shot tasks
        std::function<void()> work;
    };
    bool runNextDue(Instant limit);

    ManualClock clock_;
    mutable std::mutex mutex_;
    TaskId nextId_ = 1;
    std::uint64_t sequence_ = 0;
    // Ordered by due time, then by order of scheduling.
    std::multimap<std::pair<Instant, std::uint64_t>, Task> tasks_;
};

}  // namespace base
