#pragma once
// Bluetooth devices known to the system, with whether each is connected now.
#include <optional>
#include <string>
#include <vector>

#include "platform/ChangeWatch.h"

namespace platform {

struct BluetoothDevice {
    std::string name;  // empty when the device has none
    bool paired = false;
    bool connected = false;
    friend bool operator==(const BluetoothDevice&, const BluetoothDevice&) = default;
};

class Bluetooth : public ChangeWatch {
public:
    virtual std::optional<std::vector<BluetoothDevice>> devices() const = 0;
};

}  // namespace platform
