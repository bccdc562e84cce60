#pragma once
// The monitors' DDC channels through the kernel's i2c-dev nodes (/dev/i2c-N, needing the
// i2c-dev module and access to the node). Buses come from the DRM connectors in sysfs
// (connected ones, with the kernel's EDID and their `ddc` link), else every adapter.
#include <filesystem>

#include "platform/I2cPorts.h"

namespace platform::linux_desktop {

class DevI2cPorts final : public I2cPorts {
public:
    // Tests point the roots at a fixture tree.
    explicit DevI2cPorts(std::filesystem::path sysfsRoot = "/sys", std::filesystem::path devRoot = "/dev");

    std::vector<I2cPortInfo> ports() override;
    I2cStatus write(I2cBus bus, std::uint8_t chip, std::uint8_t dataAddress, std::span<const std::uint8_t> bytes) override;
    I2cRead read(I2cBus bus, std::uint8_t chip, std::size_t size) override;
    I2cRead readEdid(I2cBus bus) override;

private:
    std::filesystem::path sysfs_, dev_;
};

}  // namespace platform::linux_
