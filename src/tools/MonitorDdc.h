#pragma once
// The DDC/CI engine as the display tool uses it: each operation queues one job on the DDC
// queue and hands its result back on the main thread. No errors: an empty map or none, and
// the caller chooses the words. Results of a cancelled operation still arrive; the caller
// drops them.
#include <functional>
#include <memory>
#include <mutex>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "tools/DdcWorker.h"

namespace tools {

inline constexpr const char* kDdcQueueName = "com.mossgrid.ddc";

class MonitorDdc {
public:
    using Cancel = std::shared_ptr<CancelFlag>;

    // `queue` runs every job, one at a time; the owner drains it before this goes.
    MonitorDdc(platform::I2cPorts& ports, base::SerialQueue& queue, base::Scheduler& scheduler, DdcWait wait);
    ~MonitorDdc();

    // `among`: the monitors of all current screens, in screen order.
    Cancel check(MonitorId monitor, std::vector<MonitorId> among, std::function<void(MonitorValues)> done);
    Cancel read(MonitorFeature feature, MonitorId target, std::vector<MonitorId> among,
                std::function<void(std::optional<MonitorValue>)> done);
    // A percentage that is not a finite number from 0 to 100 is refused here, before any job.
    Cancel setWithStatus(MonitorFeature feature, double percent, MonitorId target, std::vector<MonitorId> among,
                         std::optional<MonitorValue> knownValue, bool verifyReadback,
                         std::function<void(std::optional<MonitorSetOutcome>)> done);
    void invalidateCache();

    // The I2C device that refused this user (no i2c group or udev rule) in the last job, if any.
    std::optional<std::string> deniedDevice() const;

private:
    template <class Result>
    Cancel run(std::function<Result(DdcWorker&, const CancelFlag&)> job, std::function<void(Result)> done);

    base::SerialQueue& queue_;
    base::Scheduler& scheduler_;
    DdcWorker worker_;
    // Results posted after this goes are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::mutex deniedMutex_;
    std::optional<std::string> denied_;
};

}  // namespace tools
