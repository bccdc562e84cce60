#pragma once
// The DDC jobs: finding the monitors' buses, matching a screen's monitor to exactly one of
// them (cached per list of screens), and probing, reading and setting features. Everything
// here runs on the DDC queue, one job at a time, so the cache needs no lock.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tools/DdcPort.h"
#include "tools/MonitorId.h"

namespace tools {

struct MonitorSetOutcome {
    MonitorValue value;     // what the monitor is now believed to hold
    bool verified = false;  // a read-back after the write confirmed it
    friend bool operator==(const MonitorSetOutcome&, const MonitorSetOutcome&) = default;
};

using MonitorValues = std::map<MonitorFeature, MonitorValue>;

class DdcWorker {
public:
    DdcWorker(platform::I2cPorts& ports, DdcWait wait) : bus_{ports, std::move(wait), std::nullopt} {}

    // Every bus that leads to a monitor with a usable EDID, with that monitor's identity.
    std::vector<std::pair<MonitorId, DdcPort>> discoverPorts(const CancelFlag& cancel);
    // The port of `monitor`, from the cache or by discovery; none when the monitor, or the
    // port's identity, cannot be told apart among the screens' monitors `among`.
    std::optional<DdcPort> resolve(const MonitorId& monitor, const std::vector<MonitorId>& among, const CancelFlag& cancel);
    void invalidatePort(const MonitorId& monitor);
    void invalidateCache();

    // The features that answered, brightness first; empty drops the cached port.
    MonitorValues check(const MonitorId& monitor, const std::vector<MonitorId>& among, const CancelFlag& cancel);
    std::optional<MonitorValue> read(MonitorFeature feature, const MonitorId& monitor,
                                     const std::vector<MonitorId>& among, const CancelFlag& cancel);
    // `percent` must already be settable. `known`, the caller's latest reading, spares a get.
    std::optional<MonitorSetOutcome> set(MonitorFeature feature, double percent, const MonitorId& monitor,
                                         const std::vector<MonitorId>& among, std::optional<MonitorValue> known,
                                         bool verifyReadback, const CancelFlag& cancel);

    // The device that refused this user's access during the last job, for the notice. Each
    // job starts by forgetting it, so access granted since, or a failure of another kind, is
    // not blamed on the permission.
    const std::optional<std::string>& deniedDevice() const { return bus_.deniedDevice; }
    void forgetDenied() { bus_.deniedDevice.reset(); }
    std::size_t discoveries() const { return discoveries_; }

private:
    DdcBus bus_;
    std::vector<MonitorId> cachedScreens_;
    std::map<MonitorId, DdcPort, bool (*)(const MonitorId&, const MonitorId&)> cachedPorts_{&idLess};
    std::size_t discoveries_ = 0;

    static bool idLess(const MonitorId& a, const MonitorId& b);
};

}  // namespace tools
