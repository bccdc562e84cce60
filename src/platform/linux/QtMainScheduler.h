#pragma once
// The program's scheduler: timers on the Qt event loop of the main thread.
#include <QObject>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/Scheduler.h"

class QTimer;

namespace platform::linux_desktop {

class QtMainScheduler final : public QObject, public base::Scheduler {
public:
    QtMainScheduler();
    ~QtMainScheduler() override;

    base::TaskId post(std::function<void()> work) override;
    base::TaskId after(base::Duration delay, std::function<void()> work) override;
    base::TaskId every(base::Duration interval, std::function<void()> work) override;
    void cancel(base::TaskId id) override;
    const base::Clock& clock() const override { return clock_; }

private:
    base::TaskId arm(base::TaskId id, base::Duration delay, bool repeating, std::function<void()> work);

    base::SystemClock clock_;
    std::mutex mutex_;
    base::TaskId nextId_ = 1;
    std::map<base::TaskId, QTimer*> timers_;
    // Posted work on its way to the event loop; cancelling takes it out.
    std::set<base::TaskId> pendingPosts_;
};

}  // namespace platform::linux_desktop
