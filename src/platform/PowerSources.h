#pragma once
// The machine's power sources: what runs it right now (mains or battery) and its batteries.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// What the machine is running on.
enum class PowerSupply { mains, battery };

struct Battery {
    // Runs this machine (a laptop's own battery), as against a UPS or a device's battery.
    bool internal = true;
    // The charge, 0 to 100; absent when the system does not say.
    std::optional<int> percent;
    bool charging = false;
    friend bool operator==(const Battery&, const Battery&) = default;
};

struct PowerReading {
    // Absent when the system names none.
    std::optional<PowerSupply> supply;
    std::vector<Battery> batteries;
};

class PowerSources {
public:
    using Token = std::uint64_t;
    virtual ~PowerSources() = default;
    // Nothing when the system gives no power information at all.
    virtual std::optional<PowerReading> read() const = 0;
    // Calls `changed` on the main thread after any power-source change until unwatched.
    // 0 when changes cannot be followed here.
    virtual Token watch(std::function<void()> changed) = 0;
    virtual void unwatch(Token token) = 0;
};

}  // namespace platform
