/*
 * Lists the USB devices known to udev and tells watchers when one changes. devices makes a fresh
 * scan on each call and needs no monitor. The first successful watch opens a netlink monitor,
 * whose socket wakes pump through the Qt event loop; pump then notifies the relay, and watchers
 * call devices again if they want the new state.
 */
#include "platform/linux/UdevUsbDevices.h"

#include <libudev.h>

#include <QSocketNotifier>

#include "platform/linux/SystemBusWatch.h"

namespace platform::linux_desktop {

namespace {

std::string text(const char* s) { return s ? s : ""; }

// The names a device goes by, best first: its product string, the hardware database's
// vendor and model, and "vendor:product" as lsusb shows it.
UsbDevice describe(udev_device* d) {
    UsbDevice out;
    auto add = [&](std::string name) {
        // Drops empty and repeated names, so attributes a device lacks leave no gap and the order
        // of the add calls is the order of preference.
        if (!name.empty() && std::ranges::find(out.names, name) == out.names.end()) out.names.push_back(name);
    };
    add(text(udev_device_get_sysattr_value(d, "product")));
    auto vendor = text(udev_device_get_property_value(d, "ID_VENDOR_FROM_DATABASE"));
    auto model = text(udev_device_get_property_value(d, "ID_MODEL_FROM_DATABASE"));
    // A vendor without a model is not added, as it would not tell one device from another.
    if (!model.empty()) add(vendor.empty() ? model : vendor + " " + model);
    add(text(udev_device_get_sysattr_value(d, "manufacturer")));
    auto idVendor = text(udev_device_get_sysattr_value(d, "idVendor"));
    auto idProduct = text(udev_device_get_sysattr_value(d, "idProduct"));
    if (!idVendor.empty() && !idProduct.empty()) add(idVendor + ":" + idProduct);
    return out;
}

}  // namespace

UdevUsbDevices::UdevUsbDevices() : udev_(udev_new()), relay_(std::make_unique<BusChangeRelay>()) {}

UdevUsbDevices::~UdevUsbDevices() {
    // The notifier watches a descriptor that the monitor owns, so it goes first, then the monitor,
    // and the udev context last.
    notifier_.reset();
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

std::optional<std::vector<UsbDevice>> UdevUsbDevices::devices() const {
    if (!udev_) return std::nullopt;
    auto* e = udev_enumerate_new(udev_);
    if (!e) return std::nullopt;
    udev_enumerate_add_match_subsystem(e, "usb");
    // A USB device also has a udev entry for each of its interfaces; this match keeps those out,
    // so a device is listed once.
    udev_enumerate_add_match_property(e, "DEVTYPE", "usb_device");
    std::vector<UsbDevice> out;
    if (udev_enumerate_scan_devices(e) == 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
            auto* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            // A device unplugged between the scan and this step can no longer be opened and is
            // left out.
            if (!d) continue;
            out.push_back(describe(d));
            udev_device_unref(d);
        }
    }
    udev_enumerate_unref(e);
    return out;
}

ChangeWatch::Token UdevUsbDevices::watch(std::function<void()> changed) {
    // 0 means that nothing is being watched. It cannot be mistaken for a real token, because the
    // relay counts from 1.
    if (!udev_) return 0;
    if (!monitor_) {
        // The "udev" source reports an event after the rules have run, so the database names are
        // ready when a watcher reads them.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_) return 0;
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device");
        if (udev_monitor_enable_receiving(monitor_) < 0) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
            return 0;
        }
        notifier_ = std::make_unique<QSocketNotifier>(udev_monitor_get_fd(monitor_), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, &UdevUsbDevices::pump);
    }
    return relay_->add(std::move(changed));
}

// The monitor stays open even when the last watcher leaves, ready for the next watch. Token 0
// matches no watcher and does nothing.
void UdevUsbDevices::unwatch(Token token) { relay_->remove(token); }

void UdevUsbDevices::pump() {
    bool any = false;
    // Empties the queue before notifying, so a hub that brings four devices at once can cause a
    // single call. The events themselves are dropped, since watchers are told only that something
    // changed.
    while (auto* d = udev_monitor_receive_device(monitor_)) {
        udev_device_unref(d);
        any = true;
    }
    if (any) relay_->changed();
}

}  // namespace platform::linux_desktop
