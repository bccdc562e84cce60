#include "awake/PowerSnapshot.h"

#include <fmt/format.h>

namespace awake {

namespace {
template <typename T>
const T* field(const platform::PowerSourceDescription& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : std::get_if<T>(&it->second);
}
}  // namespace

std::vector<InternalBattery> parseInternalBatteries(const std::vector<platform::PowerSourceDescription>& descriptions) {
    std::vector<InternalBattery> out;
    for (auto& d : descriptions) {
        auto type = field<std::string>(d, "Type");
        if (!type || *type != "InternalBattery") continue;
        auto current = field<std::int64_t>(d, "Current Capacity");
        auto max = field<std::int64_t>(d, "Max Capacity");
        if (!current || !max || *max <= 0) continue;
        auto charging = field<bool>(d, "Is Charging");
        out.push_back({*current, *max, charging && *charging});
    }
    return out;
}

PowerSourceSnapshot readPowerSnapshot(const platform::PowerSources* sources) {
    auto info = sources ? sources->read() : std::nullopt;
    if (!info) return {false, true, {}};
    PowerSourceSnapshot s;
    s.onBattery = info->providingType && *info->providingType == platform::kBatteryPower;
    s.onAC = info->providingType && *info->providingType == platform::kACPower;
    s.batteries = parseInternalBatteries(info->sources);
    return s;
}

std::optional<std::string> batteryCutoffReason(const PowerSourceSnapshot& snapshot, int cutoff) {
    if (!snapshot.onBattery) return std::nullopt;
    for (auto& b : snapshot.batteries)
        if (b.current * 100 < std::int64_t(cutoff) * b.max) return fmt::format("Battery is below the {}% cutoff.", cutoff);
    return std::nullopt;
}

}  // namespace awake
