/*
 * Keeps one bus subscription behind any number of watchers, while each call to devices() asks
 * BlueZ afresh.
 */
#pragma once
// Bluetooth devices from BlueZ on the system D-Bus.
#include <memory>

#include "platform/Bluetooth.h"

namespace platform::linux_desktop {

class BusChangeRelay;

class BlueZBluetooth final : public Bluetooth {
public:
    BlueZBluetooth();
    ~BlueZBluetooth() override;
    std::optional<std::vector<BluetoothDevice>> devices() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private:
    std::unique_ptr<BusChangeRelay> relay_;
    // Set by the first watch() whose property subscription succeeds; later calls then only add to
    // the relay.
    bool connected_ = false;
};

}  // namespace platform::linux_desktop
