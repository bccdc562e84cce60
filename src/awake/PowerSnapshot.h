#pragma once
// One reading of the power sources, and the battery cutoff decided from it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PowerSources.h"

namespace awake {

struct InternalBattery {
    int percent = 0;
    bool isCharging = false;
    friend bool operator==(const InternalBattery&, const InternalBattery&) = default;
};

struct PowerSourceSnapshot {
    bool onBattery = false;
    // Also true when the system gives no power information at all.
    bool onAC = true;
    std::vector<InternalBattery> batteries;
};

// The internal batteries whose charge is known, in order.
std::vector<InternalBattery> internalBatteries(const std::vector<platform::Battery>& batteries);

PowerSourceSnapshot readPowerSnapshot(const platform::PowerSources* sources);

// "Battery is below the N% cutoff." when on battery and some battery is under `cutoff`.
std::optional<std::string> batteryCutoffReason(const PowerSourceSnapshot& snapshot, int cutoff);

}  // namespace awake
