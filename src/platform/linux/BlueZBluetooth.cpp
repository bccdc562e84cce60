/*
 * Lists Bluetooth devices by asking BlueZ for its whole object tree in one D-Bus call and keeping
 * the objects that carry the device interface. Changes are signalled without details: the bus
 * signals reach one shared relay, and a watcher has to call devices() again to learn the new
 * state. The subscriptions are made by the first watch(), so a program that only lists devices
 * makes none.
 */
#include "platform/linux/BlueZBluetooth.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include "platform/linux/SystemBusWatch.h"

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;
Q_DECLARE_METATYPE(InterfaceProperties)
Q_DECLARE_METATYPE(ManagedObjects)

namespace platform::linux_desktop {

namespace {
const QString kBlueZ = QStringLiteral("org.bluez");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kObjectManager = QStringLiteral("org.freedesktop.DBus.ObjectManager");
}  // namespace

BlueZBluetooth::BlueZBluetooth() : relay_(std::make_unique<BusChangeRelay>()) {
    qDBusRegisterMetaType<InterfaceProperties>();
    qDBusRegisterMetaType<ManagedObjects>();
}

// Defined here because the header only forward-declares BusChangeRelay, and unique_ptr needs the
// complete type to delete it.
BlueZBluetooth::~BlueZBluetooth() = default;

// Nullopt means that BlueZ gave no usable answer; an empty vector means that it answered and has
// no devices.
std::optional<std::vector<BluetoothDevice>> BlueZBluetooth::devices() const {
    auto reply = systemCall(kBlueZ, QStringLiteral("/"), kObjectManager, QStringLiteral("GetManagedObjects"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    auto objects = qdbus_cast<ManagedObjects>(reply.arguments().at(0).value<QDBusArgument>());
    std::vector<BluetoothDevice> out;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        // Adapters come in the same reply; without this check they would be listed as nameless,
        // unpaired devices.
        if (!it.value().contains(kDevice)) continue;
        auto p = it.value().value(kDevice);
        // A property missing from the map reads as an empty string or false, so a device without a
        // Name falls through to its Alias.
        auto name = p.value(QStringLiteral("Name")).toString();
        if (name.isEmpty()) name = p.value(QStringLiteral("Alias")).toString();
        out.push_back({name.toStdString(), p.value(QStringLiteral("Paired")).toBool(),
                       p.value(QStringLiteral("Connected")).toBool()});
    }
    return out;
}

ChangeWatch::Token BlueZBluetooth::watch(std::function<void()> changed) {
    if (!connected_) {
        auto bus = QDBusConnection::systemBus();
        // The empty path matches signals from any BlueZ object, as each device has its own path.
        // While this connect fails, watch() returns 0 and the next call tries again.
        connected_ = bus.connect(kBlueZ, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), relay_.get(), SLOT(changed()));
        bus.connect(kBlueZ, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesAdded"), relay_.get(),
                    SLOT(changed()));
        bus.connect(kBlueZ, QStringLiteral("/"), kObjectManager, QStringLiteral("InterfacesRemoved"), relay_.get(),
                    SLOT(changed()));
    }
    return connected_ ? relay_->add(std::move(changed)) : 0;
}

void BlueZBluetooth::unwatch(Token token) { relay_->remove(token); }

}  // namespace platform::linux_desktop
