#pragma once
// The main thread's timers and work queue. Everything that owns main-thread state asks
// the scheduler for "later" instead of sleeping, so tests can move time by hand.
#include <cstdint>
#include <functional>

#include "base/Clock.h"

namespace base {

using TaskId = std::uint64_t;

class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs `work` on the main thread at its next turn. Safe to call from any thread:
    // this is how serial queues report their results back.
    virtual TaskId post(std::function<void()> work) = 0;
    // Runs `work` once after `delay` (main thread only).
    virtual TaskId after(Duration delay, std::function<void()> work) = 0;
    // Runs `work` every `interval` until cancelled (main thread only).
    virtual TaskId every(Duration interval, std::function<void()> work) = 0;
    // Forgets a pending task; cancelling one that already ran or never existed does nothing.
    virtual void cancel(TaskId id) = 0;

    virtual const Clock& clock() const = 0;
    Instant now() const { return clock().now(); }
};

// Holds one scheduled task and cancels it when replaced or destroyed: the usual shape
// of "a timer that a newer one replaces".
class ScheduledTask {
public:
    ScheduledTask() = default;
    ScheduledTask(const ScheduledTask&) = delete;
    ScheduledTask& operator=(const ScheduledTask&) = delete;
    ~ScheduledTask() { cancel(); }

    void after(Scheduler& s, Duration delay, std::function<void()> work) {
        cancel();
        scheduler_ = &s;
        id_ = s.after(delay, [this, w = std::move(work)] {
            id_ = 0;
            w();
        });
    }
    void every(Scheduler& s, Duration interval, std::function<void()> work) {
        cancel();
        scheduler_ = &s;
        id_ = s.every(interval, std::move(work));
    }
    void cancel() {
        if (scheduler_ && id_) scheduler_->cancel(id_);
        id_ = 0;
    }
    bool pending() const { return id_ != 0; }

private:
    Scheduler* scheduler_ = nullptr;
    TaskId id_ = 0;
};

}  // namespace base
