#pragma once
// Devices on the USB buses; changes arrive as devices are plugged in and out.
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeWatch.h"

namespace platform {

struct UsbDevice {
    // The names the device goes by, best first (product name, vendor and model, ...).
    std::vector<std::string> names;
    friend bool operator==(const UsbDevice&, const UsbDevice&) = default;
};

class UsbDevices : public ChangeWatch {
public:
    virtual std::optional<std::vector<UsbDevice>> devices() const = 0;
};

}  // namespace platform
