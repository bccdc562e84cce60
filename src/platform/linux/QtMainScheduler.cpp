#include "platform/linux/QtMainScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <chrono>

namespace platform::linux_desktop {

QtMainScheduler::QtMainScheduler() = default;

QtMainScheduler::~QtMainScheduler() {
    for (auto& [id, timer] : timers_) delete timer;
}

base::TaskId QtMainScheduler::post(std::function<void()> work) {
    base::TaskId id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        pendingPosts_.insert(id);
    }
    // Queued to the main thread's event loop from whichever thread posts.
    QMetaObject::invokeMethod(
        this,
        [this, id, w = std::move(work)] {
            {
                std::lock_guard lock(mutex_);
                if (!pendingPosts_.erase(id)) return;
            }
            w();
        },
        Qt::QueuedConnection);
    return id;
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

base::TaskId QtMainScheduler::arm(base::TaskId id, base::Duration delay, bool repeating, std::function<void()> work) {
    auto* timer = new QTimer(this);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    timer->setInterval(static_cast<int>(std::max<long long>(0, ms)));
    timers_[id] = timer;
    QObject::connect(timer, &QTimer::timeout, this, [this, id, repeating, w = std::move(work)] {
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
        pendingPosts_.erase(id);
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

}  // namespace platform::linux_desktop
