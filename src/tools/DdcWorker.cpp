/*
 * Runs monitor jobs on top of DdcPort. Check, read and set first go through resolve, which turns a
 * monitor identity into a port, from the cache when the list of screens is unchanged and otherwise
 * by scanning the buses. A failed write or a check without answers drops the cached port, so the
 * next job scans again. Cancellation is looked at between steps and ends a job with what it has.
 */
#include "tools/DdcWorker.h"

#include <tuple>

namespace tools {

// Compares all five fields in turn, so monitors that differ only in location keep separate cache
// entries.
bool DdcWorker::idLess(const MonitorId& a, const MonitorId& b) {
    return std::tie(a.vendor, a.model, a.serial, a.asciiSerial, a.location) <
           std::tie(b.vendor, b.model, b.serial, b.asciiSerial, b.location);
}

std::vector<std::pair<MonitorId, DdcPort>> DdcWorker::discoverPorts(const CancelFlag& cancel) {
    ++discoveries_;
    std::vector<std::pair<MonitorId, DdcPort>> found;
    if (cancel.cancelled()) return found;
    for (auto& info : bus_.ports.ports()) {
        std::vector<std::uint8_t> edid = info.edid;
        // The kernel's copy spares a bus read; without it, ask the monitor.
        if (edid.size() < 128) {
            auto r = bus_.ports.readEdid(info.bus);
            if (r.status == platform::I2cStatus::denied) bus_.deniedDevice = info.device;
            edid = r.status == platform::I2cStatus::ok ? std::move(r.bytes) : std::vector<std::uint8_t>{};
        }
        // The connector is read in the condition, before info is moved into the port. A bus whose
        // EDID yields no identity is left out.
        if (auto id = MonitorId::fromEdid(edid, std::nullopt, normalizeLocation(info.connector)))
            found.emplace_back(std::move(*id), DdcPort(bus_, std::move(info)));
        // Stopping here returns a partial list. The caller must look at the flag again, since a
        // twin monitor on an unscanned bus would make an ambiguous match look unique.
        if (cancel.cancelled()) break;
    }
    return found;
}

std::optional<DdcPort> DdcWorker::resolve(const MonitorId& monitor, const std::vector<MonitorId>& among,
                                          const CancelFlag& cancel) {
    if (!monitor.uniqueIndex(among) || cancel.cancelled()) return std::nullopt;
    // Cached ports hold for one exact list of screens. The comparison follows order too, so the
    // same monitors listed differently also clear the cache.
    if (cachedScreens_ == among) {
        if (auto it = cachedPorts_.find(monitor); it != cachedPorts_.end()) return it->second;
    } else {
        cachedScreens_ = among;
        cachedPorts_.clear();
    }
    auto ports = discoverPorts(cancel);
    if (cancel.cancelled()) return std::nullopt;
    std::vector<MonitorId> ids;
    for (auto& [id, port] : ports) ids.push_back(id);
    auto index = monitor.uniqueIndex(ids);
    // The port's monitor must in turn be only one of the screens', or two screens could
    // claim the same bus.
    if (!index || !ids[*index].uniqueIndex(among)) return std::nullopt;
    auto port = ports[*index].second;
    cachedPorts_.insert_or_assign(monitor, port);
    return port;
}

void DdcWorker::invalidatePort(const MonitorId& monitor) { cachedPorts_.erase(monitor); }

void DdcWorker::invalidateCache() {
    cachedScreens_.clear();
    cachedPorts_.clear();
}

MonitorValues DdcWorker::check(const MonitorId& monitor, const std::vector<MonitorId>& among, const CancelFlag& cancel) {
    MonitorValues values;
    auto port = resolve(monitor, among, cancel);
    if (!port) return values;
    for (auto feature : kMonitorFeatures) {
        if (cancel.cancelled()) break;
        if (auto v = port->get(feature, cancel)) values[feature] = *v;
    }
    // A check cancelled before its first answer ends here too; that costs the next job one more
    // scan.
    if (values.empty()) invalidatePort(monitor);
    return values;
}

std::optional<MonitorValue> DdcWorker::read(MonitorFeature feature, const MonitorId& monitor,
                                            const std::vector<MonitorId>& among, const CancelFlag& cancel) {
    auto port = resolve(monitor, among, cancel);
    if (!port) return std::nullopt;
    return port->get(feature, cancel);
}

std::optional<MonitorSetOutcome> DdcWorker::set(MonitorFeature feature, double percent, const MonitorId& monitor,
                                                const std::vector<MonitorId>& among, std::optional<MonitorValue> known,
                                                bool verifyReadback, const CancelFlag& cancel) {
    if (!settablePercent(percent)) return std::nullopt;
    auto port = resolve(monitor, among, cancel);
    if (!port) return std::nullopt;
    // The base supplies the maximum that the outcome reports, so without a known value or an
    // answer nothing is written.
    auto base = known ? known : port->get(feature, cancel);
    if (!base) return std::nullopt;
    auto raw = base->scaled(percent);
    if (!port->send(request(feature, raw), cancel, 2)) {
        invalidatePort(monitor);
        return std::nullopt;
    }
    MonitorSetOutcome outcome{{raw, base->maximum}, false};
    if (!verifyReadback) return outcome;
    auto back = port->get(feature, cancel);
    if (!back) return outcome;
    // Signed, so a reading below the target works: for raw 50, readings 48 to 52 confirm the
    // change, while 47 reports raw 50 as unverified.
    int diff = int(back->current) - int(raw);
    if (diff >= -2 && diff <= 2) return MonitorSetOutcome{*back, true};
    return MonitorSetOutcome{{raw, back->maximum}, false};
}

}  // namespace tools
