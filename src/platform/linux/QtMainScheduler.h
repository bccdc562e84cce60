#pragma once
// The program's scheduler: timers on the Qt event loop of the main thread.
#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "base/Scheduler.h"

class QTimer;

namespace platform::linux_desktop {

class QtMainScheduler final : public QObject, public base::Scheduler {
    Q_OBJECT

public:
    QtMainScheduler();
    ~QtMainScheduler() override;

    base::TaskId post(std::function<void()> work) override;
    base::TaskId after(base::Duration delay, std::function<void()> work) override;
    base::TaskId every(base::Duration interval, std::function<void()> work) override;
    void cancel(base::TaskId id) override;
    const base::Clock& clock() const override { return clock_; }

private:
    // Runs the work posted up to now, in order, on the main thread.
    Q_INVOKABLE void runPosted();
    base::TaskId arm(base::TaskId id, base::Duration delay, bool repeating, std::function<void()> work);

    base::SystemClock clock_;
    std::mutex mutex_;
    base::TaskId nextId_ = 1;
    std::map<base::TaskId, QTimer*> timers_;
    // Posted work on its way to the event loop, in order; cancelling takes it out. Other
    // threads hand it over here, under the lock, rather than inside Qt's queued call, which
    // a race checker cannot see into.
    struct Posted {
        base::TaskId id;
        std::function<void()> work;
    };
    std::deque<Posted> posted_;
    bool wakePending_ = false;  // a runPosted call is queued to the event loop
};

}  // namespace platform::linux_desktop
