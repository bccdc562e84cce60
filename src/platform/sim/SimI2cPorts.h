#pragma once
// Monitors on simulated I2C buses that speak DDC/CI as real ones do: answering every request,
// answering only gets whose checksum leaves out the host's address, sending replies with a
// wrong checksum, or refusing every write.
#include <map>
#include <mutex>

#include "base/Clock.h"
#include "platform/I2cPorts.h"

namespace platform::sim {

enum class SimMonitorMood {
    answers,      // every well-formed request
    legacyOnly,   // gets only with the destination-only checksum; sets as usual
    tolerantSum,  // replies carry a wrong checksum
    silent,       // the monitor acknowledges nothing: every write and read fails
};

struct SimMonitor {
    std::vector<std::uint8_t> edid;  // read at chip 0x50 (and put in the port list when kernelEdid)
    bool kernelEdid = true;
    std::string connector;            // "DP-1"; empty: found by probing
    SimMonitorMood mood = SimMonitorMood::answers;
    bool denied = false;              // the device may not be opened
    std::map<std::uint8_t, std::pair<std::uint16_t, std::uint16_t>> features;  // code: (current, maximum)
    std::uint8_t typeByte = 0;
    int setDrift = 0;  // a set settles this far from the value written
    // Overrides the next reply's bytes (odd lengths, other codes) when not empty.
    std::vector<std::uint8_t> nextReply;
};

struct SimI2cTransfer {
    I2cBus bus;
    bool write;
    std::uint8_t chip;
    std::vector<std::uint8_t> bytes;  // a write's data address first
    base::Instant at;
};

class SimI2cPorts final : public I2cPorts {
public:
    // `clock`, when given, stamps each transfer.
    explicit SimI2cPorts(const base::Clock* clock = nullptr) : clock_(clock) {}

    void attach(I2cBus bus, SimMonitor monitor);
    SimMonitor& monitor(I2cBus bus);

    std::vector<I2cPortInfo> ports() override;
    I2cStatus write(I2cBus bus, std::uint8_t chip, std::uint8_t dataAddress, std::span<const std::uint8_t> bytes) override;
    I2cRead read(I2cBus bus, std::uint8_t chip, std::size_t size) override;
    I2cRead readEdid(I2cBus bus) override;

    std::vector<SimI2cTransfer> transfers() const;
    std::size_t writeCount() const;
    void clearTransfers();

private:
    void log(I2cBus bus, bool write, std::uint8_t chip, std::vector<std::uint8_t> bytes);

    const base::Clock* clock_;
    mutable std::mutex mutex_;
    std::map<I2cBus, SimMonitor> monitors_;
    std::map<I2cBus, std::vector<std::uint8_t>> pendingReply_;
    std::vector<SimI2cTransfer> transfers_;
};

}  // namespace platform::sim
