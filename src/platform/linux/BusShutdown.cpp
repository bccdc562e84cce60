#include "platform/linux/BusShutdown.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

namespace platform::linux_desktop {

void prepareBusTypes() {
    // Qt registers these lazily; a message that its bus thread decodes first would find
    // them missing.
    QMetaType::fromType<QDBusObjectPath>().id();
    QMetaType::fromType<QDBusSignature>().id();
    QMetaType::fromType<QDBusVariant>().id();
    QMetaType::fromType<QDBusUnixFileDescriptor>().id();
    QMetaType::fromType<QDBusArgument>().id();
    QMetaType::fromType<QList<QDBusObjectPath>>().id();
    QMetaType::fromType<QList<QDBusSignature>>().id();
    QMetaType::fromType<QList<QDBusUnixFileDescriptor>>().id();
}

void closeBusConnections() {
    // Only connections that were opened: asking for one here would open it.
    for (const auto& name : {QStringLiteral("qt_default_session_bus"), QStringLiteral("qt_default_system_bus")}) {
        if (QDBusConnection(name).isConnected()) QDBusConnection::disconnectFromBus(name);
    }
}

}  // namespace platform::linux_desktop
