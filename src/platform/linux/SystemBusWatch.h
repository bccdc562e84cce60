#pragma once
// Small helpers for reading system services on the system D-Bus, and the watcher list that
// turns their signals into "something changed" calls on the main thread.
#include <QDBusArgument>
#include <QDBusMessage>
#include <QObject>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "platform/ChangeWatch.h"

namespace platform::linux_desktop {

// A system service that does not answer within this long counts as absent; the rules read
// these on the main thread.
inline constexpr int kRuleBusTimeoutMs = 1000;

QDBusMessage systemCall(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QList<QVariant>& args = {});
std::optional<QVariant> systemProperty(const QString& service, const QString& path, const QString& interface,
                                       const QString& name);
// Empty when the object or interface is not there.
QVariantMap systemProperties(const QString& service, const QString& path, const QString& interface);
// The maps of an aa{sv} value.
QList<QVariantMap> listOfMaps(const QVariant& value);

// Keeps the watchers of one source; its slot is what the bus signals are connected to.
class BusChangeRelay : public QObject {
    Q_OBJECT
public:
    ChangeWatch::Token add(std::function<void()> changed);
    void remove(ChangeWatch::Token token);
    bool empty() const { return watchers_.empty(); }

public slots:
    void changed();

private:
    ChangeWatch::Token next_ = 1;
    std::map<ChangeWatch::Token, std::function<void()>> watchers_;
};

}  // namespace platform::linux_desktop
