/*
 * Runs work on the main thread's event loop, as soon as possible or by time. Posted work waits in
 * a queue under the lock and a queued runPosted call drains it; delayed and repeating work gets a
 * QTimer from arm(). Both kinds take their ids from one counter, so cancel() can look among the
 * timers first and then in the queue. The timer map is touched without the lock, so other threads
 * may call post() but not after(), every() or cancel().
 */
#include "platform/linux/QtMainScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>

namespace platform::linux_desktop {

QtMainScheduler::QtMainScheduler() = default;

QtMainScheduler::~QtMainScheduler() {
    for (auto& [id, timer] : timers_) delete timer;
}

base::TaskId QtMainScheduler::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    posted_.push_back({id, std::move(work)});
    // One wake-up serves all posts made before it runs: three posts in a row queue a single
    // runPosted call.
    if (!wakePending_) {
        wakePending_ = true;
        // Queued to the main thread's event loop from whichever thread posts.
        QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
    }
    return id;
}

void QtMainScheduler::runPosted() {
    base::TaskId last;
    {
        std::lock_guard lock(mutex_);
        wakePending_ = false;
        if (posted_.empty()) return;
        last = posted_.back().id;
    }
    // Work posted while this runs waits for the next turn, so a task that posts itself
    // again never keeps the event loop from other events.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            // Ids rise along the queue because post() numbers and appends under one lock. With 4
            // and 5 waiting, last is 5; if 4 posts 6, the loop stops before 6, which has queued
            // its own wake-up.
            if (posted_.empty() || posted_.front().id > last) return;
            work = std::move(posted_.front().work);
            posted_.pop_front();
        }
        // Called without the lock, since the work may itself post or cancel.
        work();
    }
}

base::TaskId QtMainScheduler::after(base::Duration delay, std::function<void()> work) {
    base::TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    return arm(id, delay, false, std::move(work));
}

base::TaskId QtMainScheduler::every(base::Duration interval, std::function<void()> work) {
    base::TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
    }
    return arm(id, interval, true, std::move(work));
}

namespace {
// QTimer counts in int milliseconds, about 24.8 days; longer waits run as a chain of
// shorter ones towards their due time.
constexpr std::chrono::milliseconds kLongestStep{std::numeric_limits<int>::max()};

// Rounded up so that a wait is not cut short: 1.2 ms gives 2. With 30 days left the step is
// 2147483647 ms, which leaves 444516353 ms for the next one.
int stepMs(base::Duration left) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(left, base::Duration::zero()));
    return static_cast<int>(std::min(ms, kLongestStep).count());
}
}  // namespace

base::TaskId QtMainScheduler::arm(base::TaskId id, base::Duration delay, bool repeating, std::function<void()> work) {
    delay = std::clamp(delay, base::Duration::zero(), base::fromSeconds(base::kLongestSeconds));
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    bool stepped = delay > kLongestStep;
    timer->setSingleShot(!repeating || stepped);
    timer->setInterval(stepMs(delay));
    timers_[id] = timer;
    auto due = clock_.now() + delay;
    QObject::connect(timer, &QTimer::timeout, this, [this, id, repeating, stepped, delay, timer, due, w = std::move(work)]() mutable {
        if (stepped) {
            auto now = clock_.now();
            if (now < due) {
                timer->setInterval(stepMs(due - now));
                timer->start();
                return;
            }
            if (repeating) {
                due = now + delay;
                timer->setInterval(stepMs(delay));
                timer->start();
            }
        }
        // A one-shot timer leaves the map before its work runs, so cancelling its own id from
        // there finds nothing.
        if (!repeating) {
            auto it = timers_.find(id);
            if (it != timers_.end()) {
                it->second->deleteLater();
                timers_.erase(it);
            }
        }
        w();
    });
    timer->start();
    return id;
}

void QtMainScheduler::cancel(base::TaskId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) {
        std::lock_guard lock(mutex_);
        std::erase_if(posted_, [id](const Posted& p) { return p.id == id; });
        return;
    }
    it->second->stop();
    // Work may cancel the timer it runs from; deleting that at once would destroy the function
    // still being executed.
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace platform::linux_desktop
