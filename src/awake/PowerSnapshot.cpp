/*
 * Reduces a system power reading to a snapshot and derives from it the reason, if there is one, to
 * refuse a session on low charge.
 */
#include "awake/PowerSnapshot.h"

#include <fmt/format.h>

namespace awake {

std::vector<InternalBattery> internalBatteries(const std::vector<platform::Battery>& batteries) {
    std::vector<InternalBattery> out;
    for (auto& b : batteries)
        if (b.internal && b.percent) out.push_back({*b.percent, b.charging});
    return out;
}

PowerSourceSnapshot readPowerSnapshot(const platform::PowerSources* sources) {
    auto reading = sources ? sources->read() : std::nullopt;
    // Without a reading the machine counts as on mains, so the cutoff never applies.
    if (!reading) return {false, true, {}};
    PowerSourceSnapshot s;
    s.onBattery = reading->supply == platform::PowerSupply::battery;
    s.onAC = reading->supply == platform::PowerSupply::mains;
    s.batteries = internalBatteries(reading->batteries);
    return s;
}

std::optional<std::string> batteryCutoffReason(const PowerSourceSnapshot& snapshot, int cutoff) {
    if (!snapshot.onBattery) return std::nullopt;
    for (auto& b : snapshot.batteries)
        if (b.percent < cutoff) return fmt::format("Battery is below the {}% cutoff.", cutoff);
    return std::nullopt;
}

}  // namespace awake
