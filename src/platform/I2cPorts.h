#pragma once
// The I2C buses of the display connectors, through which a monitor's DDC channel (chip 0x37)
// and its EDID (chip 0x50) are reached. Every call blocks on the bus: callers run them on a
// serial queue of their own, never on the main thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

using I2cBus = int;

enum class I2cStatus {
    ok,
    failed,  // the transfer did not happen (no answer, a time-out, a vanished device)
    denied,  // the device exists but this user may not open it
};

struct I2cPortInfo {
    I2cBus bus = -1;
    std::string device;     // what a notice names, "/dev/i2c-4"
    std::string connector;  // the display connector it serves ("DP-1"); empty when unknown
    // The connector's EDID as the kernel already read it; empty: read it over the bus.
    std::vector<std::uint8_t> edid;
};

struct I2cRead {
    I2cStatus status = I2cStatus::failed;
    std::vector<std::uint8_t> bytes;  // exactly the size asked for when status is ok
};

class I2cPorts {
public:
    virtual ~I2cPorts() = default;

    // The buses that may carry a monitor: those of connected connectors, else any adapter
    // that answers an EDID read.
    virtual std::vector<I2cPortInfo> ports() = 0;
    // Puts `dataAddress` and then `bytes` on the bus to `chip`.
    virtual I2cStatus write(I2cBus bus, std::uint8_t chip, std::uint8_t dataAddress,
                            std::span<const std::uint8_t> bytes) = 0;
    // Reads `size` bytes from `chip` as it sends them.
    virtual I2cRead read(I2cBus bus, std::uint8_t chip, std::size_t size) = 0;
    // The first 128 bytes of the EDID at chip 0x50, from offset 0.
    virtual I2cRead readEdid(I2cBus bus) = 0;
};

}  // namespace platform
