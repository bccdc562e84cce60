/*
 * Declares a Qt object that fills the UsbDevices role with udev, holding the context, monitor,
 * socket notifier and change relay together.
 */
#pragma once
// USB devices from udev, with a monitor for plugging in and out.
#include <QObject>
#include <memory>

#include "platform/UsbDevices.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace platform::linux_desktop {

class BusChangeRelay;

class UdevUsbDevices final : public QObject, public UsbDevices {
    Q_OBJECT
public:
    UdevUsbDevices();
    ~UdevUsbDevices() override;
    std::optional<std::vector<UsbDevice>> devices() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private slots:
    void pump();

private:
    // Plain C handles: unlike the two smart pointers below, nothing releases them when the members
    // themselves are destroyed.
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<BusChangeRelay> relay_;
};

}  // namespace platform::linux_desktop
