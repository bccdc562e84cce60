#pragma once
// The machine's power sources (mains, internal batteries, UPS), described the way the
// system lists them: one key-value description per source. Keys used: "Type"
// ("InternalBattery" for a laptop battery), "Current Capacity", "Max Capacity" (integers)
// and "Is Charging" (Boolean).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform {

using PowerValue = std::variant<bool, std::int64_t, double, std::string>;
using PowerSourceDescription = std::map<std::string, PowerValue>;

inline constexpr const char* kBatteryPower = "Battery Power";
inline constexpr const char* kACPower = "AC Power";

struct PowerSourcesInfo {
    // "AC Power" or "Battery Power"; absent when the system names none.
    std::optional<std::string> providingType;
    std::vector<PowerSourceDescription> sources;
};

class PowerSources {
public:
    using Token = std::uint64_t;
    virtual ~PowerSources() = default;
    // Nothing when the system gives no power information at all.
    virtual std::optional<PowerSourcesInfo> read() const = 0;
    // Calls `changed` on the main thread after any power-source change until unwatched.
    // 0 when changes cannot be followed here.
    virtual Token watch(std::function<void()> changed) = 0;
    virtual void unwatch(Token token) = 0;
};

}  // namespace platform
