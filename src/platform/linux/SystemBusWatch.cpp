/*
 * Reads properties of system bus services with blocking calls, and passes change notices on to
 * registered watchers. systemProperty and systemProperties both go through systemCall and turn an
 * error reply, a timeout included, into an absent or empty result. BusChangeRelay carries no data
 * with a change, so a watcher has to read the state again.
 */
#include "platform/linux/SystemBusWatch.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace platform::linux_desktop {

namespace {
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
}

QDBusMessage systemCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QList<QVariant>& args) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::systemBus().call(message, QDBus::Block, kRuleBusTimeoutMs);
}

std::optional<QVariant> systemProperty(const QString& service, const QString& path, const QString& interface,
                                       const QString& name) {
    auto reply = systemCall(service, path, kPropertiesInterface, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Get answers with a variant holding the value, so the QDBusVariant has to be opened to reach
    // the value itself.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QVariantMap systemProperties(const QString& service, const QString& path, const QString& interface) {
    auto reply = systemCall(service, path, kPropertiesInterface, QStringLiteral("GetAll"), {interface});
    QVariantMap out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    reply.arguments().at(0).value<QDBusArgument>() >> out;
    return out;
}

QList<QVariantMap> listOfMaps(const QVariant& value) {
    QList<QVariantMap> out;
    if (!value.canConvert<QDBusArgument>()) return out;
    auto arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType) return out;
    arg.beginArray();
    while (!arg.atEnd()) {
        QVariantMap m;
        arg >> m;
        out.push_back(m);
    }
    arg.endArray();
    return out;
}

ChangeWatch::Token BusChangeRelay::add(std::function<void()> changed) {
    watchers_[next_] = std::move(changed);
    return next_++;
}

void BusChangeRelay::remove(ChangeWatch::Token token) { watchers_.erase(token); }

void BusChangeRelay::changed() {
    // The loop runs over a copy, since a watcher may add or remove watchers while it runs. The
    // token check skips one removed earlier in the same round: if watcher 1 removes watcher 2, 2
    // is not called. One added meanwhile waits for the next change.
    auto copy = watchers_;
    for (auto& [token, f] : copy)
        if (watchers_.contains(token)) f();
}

}  // namespace platform::linux_desktop
