#pragma once
// One monitor's DDC/CI channel: the request and reply exchange with its retries and the
// pauses the monitors need between bus transactions. Runs on the DDC queue only; the pauses
// block it.
#include <atomic>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "platform/I2cPorts.h"
#include "tools/MonitorFeature.h"

namespace tools {

// Set by whoever gives up on a job; the job looks at it between bus transactions and
// returns early with what it has. Never reset.
class CancelFlag {
public:
    void cancel() { state_.store(true); }
    bool cancelled() const { return state_.load(); }

private:
    std::atomic<bool> state_{false};
};

// Blocks the DDC queue (tests pass one that moves a manual clock).
using DdcWait = std::function<void(base::Duration)>;

// What every port of one engine shares: the buses, the way to wait, and the device that last
// refused this user, which the display tool names in its notice.
struct DdcBus {
    platform::I2cPorts& ports;
    DdcWait wait;
    std::optional<std::string> deniedDevice;
};

class DdcPort {
public:
    // After every write, before the next bus access; after a refused write, before its retry;
    // after a get pass without an answer, before the second pass.
    static constexpr base::Duration kAfterWrite = std::chrono::milliseconds(45);
    static constexpr base::Duration kBeforeRetry = std::chrono::milliseconds(35);
    static constexpr base::Duration kBetweenPasses = std::chrono::milliseconds(40);

    DdcPort(DdcBus& bus, platform::I2cPortInfo info) : bus_(&bus), info_(std::move(info)) {}

    // Writes the request, `retries` more times while the bus refuses it; true once one went out.
    bool send(std::span<const std::uint8_t> bytes, const CancelFlag& cancel, int retries);
    // `size` bytes from `chip`, none when the read failed.
    std::optional<std::vector<std::uint8_t>> receive(std::uint8_t chip, std::size_t size);
    // The whole get exchange: two passes of a standard then a legacy request, each reply
    // decoded strictly and then tolerantly.
    std::optional<MonitorValue> get(MonitorFeature feature, const CancelFlag& cancel);

    const platform::I2cPortInfo& info() const { return info_; }

private:
    void note(platform::I2cStatus status);

    DdcBus* bus_;
    platform::I2cPortInfo info_;
};

}  // namespace tools
