/*
 * Turns each monitor request into one job on the serial queue, lets the worker carry it out there
 * and posts the answer through the scheduler. After construction the worker is used only from
 * queued jobs, so it needs no lock; the denied device is copied out under a mutex for readers on
 * other threads. A shared flag, held weakly by the callbacks, decides on delivery whether the
 * caller still hears the result.
 */
#include "tools/MonitorDdc.h"

namespace tools {

MonitorDdc::MonitorDdc(platform::I2cPorts& ports, base::SerialQueue& queue, base::Scheduler& scheduler, DdcWait wait)
    : queue_(queue), scheduler_(scheduler), worker_(ports, std::move(wait)) {}

MonitorDdc::~MonitorDdc() {
    *alive_ = false;
    // Queued jobs hold `this` and use worker_, so the queue is drained while the members still
    // exist. The flag falls first, so a result posted during the drain is dropped too.
    queue_.drain();
}

template <class Result>
MonitorDdc::Cancel MonitorDdc::run(std::function<Result(DdcWorker&, const CancelFlag&)> job,
                                   std::function<void(Result)> done) {
    auto flag = std::make_shared<CancelFlag>();
    queue_.async([this, flag, job = std::move(job), done = std::move(done), alive = std::weak_ptr<bool>(alive_)] {
        worker_.forgetDenied();
        auto result = job(worker_, *flag);
        {
            // Stored before the result is posted, so `done` can already ask deniedDevice() about
            // its own job.
            std::lock_guard lock(deniedMutex_);
            denied_ = worker_.deniedDevice();
        }
        scheduler_.post([alive, done, result = std::move(result)]() mutable {
            auto a = alive.lock();
            if (a && *a && done) done(std::move(result));
        });
    });
    return flag;
}

MonitorDdc::Cancel MonitorDdc::check(MonitorId monitor, std::vector<MonitorId> among, std::function<void(MonitorValues)> done) {
    return run<MonitorValues>(
        [monitor = std::move(monitor), among = std::move(among)](DdcWorker& w, const CancelFlag& c) {
            return w.check(monitor, among, c);
        },
        std::move(done));
}

MonitorDdc::Cancel MonitorDdc::read(MonitorFeature feature, MonitorId target, std::vector<MonitorId> among,
                                    std::function<void(std::optional<MonitorValue>)> done) {
    return run<std::optional<MonitorValue>>(
        [=, target = std::move(target), among = std::move(among)](DdcWorker& w, const CancelFlag& c) {
            return w.read(feature, target, among, c);
        },
        std::move(done));
}

MonitorDdc::Cancel MonitorDdc::setWithStatus(MonitorFeature feature, double percent, MonitorId target,
                                             std::vector<MonitorId> among, std::optional<MonitorValue> knownValue,
                                             bool verifyReadback,
                                             std::function<void(std::optional<MonitorSetOutcome>)> done) {
    // The refusal takes the same route through the scheduler as a job's result, but leaves the
    // queue and denied_ as they were.
    if (!settablePercent(percent)) {
        auto flag = std::make_shared<CancelFlag>();
        scheduler_.post([alive = std::weak_ptr<bool>(alive_), done = std::move(done)] {
            auto a = alive.lock();
            if (a && *a && done) done(std::nullopt);
        });
        return flag;
    }
    return run<std::optional<MonitorSetOutcome>>(
        [=, target = std::move(target), among = std::move(among)](DdcWorker& w, const CancelFlag& c) {
            return w.set(feature, percent, target, among, knownValue, verifyReadback, c);
        },
        std::move(done));
}

void MonitorDdc::invalidateCache() {
    // Queued because worker_ belongs to the jobs: earlier jobs still see the old cache, later ones
    // do not.
    queue_.async([this] { worker_.invalidateCache(); });
}

std::optional<std::string> MonitorDdc::deniedDevice() const {
    std::lock_guard lock(deniedMutex_);
    return denied_;
}

}  // namespace tools
