/*
 * Keeps tasks ordered by due time and sequence number, and runs them on the thread that calls
 * runPending or advance. Both loop over runNextDue, which takes out the earliest task under the
 * mutex, moves the clock up to its due time and calls it with the mutex released, so that work may
 * schedule or cancel tasks.
 */
#include "base/ManualScheduler.h"

namespace base {

TaskId ManualScheduler::post(std::function<void()> work) {
    return after(Duration::zero(), std::move(work));
}

TaskId ManualScheduler::after(Duration delay, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    TaskId id = nextId_++;
    // A negative delay counts as zero, so a task is never due before the present.
    Instant due = clock_.now() + std::max(delay, Duration::zero());
    tasks_.emplace(std::pair{due, sequence_++}, Task{id, due, Duration::zero(), std::move(work)});
    return id;
}

TaskId ManualScheduler::every(Duration interval, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    TaskId id = nextId_++;
    // An interval of zero marks a one-shot task in runNextDue, so a repeating one gets at least
    // one tick.
    interval = std::max(interval, Duration(1));
    Instant due = clock_.now() + interval;
    tasks_.emplace(std::pair{due, sequence_++}, Task{id, due, interval, std::move(work)});
    return id;
}

void ManualScheduler::cancel(TaskId id) {
    std::lock_guard lock(mutex_);
    for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
        if (it->second.id == id) {
            tasks_.erase(it);
            return;
        }
    }
}

bool ManualScheduler::runNextDue(Instant limit) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.begin()->first.first > limit) return false;
        auto node = tasks_.extract(tasks_.begin());
        task = std::move(node.mapped());
        if (task.due > clock_.now()) clock_.set(task.due.time_since_epoch());
        if (task.interval > Duration::zero()) {
            // Re-arm before running, so the task may cancel itself.
            Task next{task.id, task.due + task.interval, task.interval, task.work};
            // Counted from the planned time, not the clock, so a late run does not shift the
            // series: with interval 10, a task due at 10 but run at 25 is next due at 20.
            tasks_.emplace(std::pair{next.due, sequence_++}, std::move(next));
        }
    }
    task.work();
    return true;
}

void ManualScheduler::runPending() {
    while (runNextDue(clock_.now())) {
    }
}

void ManualScheduler::advance(Duration by) {
    Instant target = clock_.now() + by;
    while (runNextDue(target)) {
    }
    // A task that moved the clock itself (a blocking wait the test lets pass) is not undone.
    if (clock_.now() < target) clock_.set(target.time_since_epoch());
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

}  // namespace base
