#include "platform/linux/DBusInstanceBus.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDBusArgument>
#include <QStringList>
#include <chrono>
#include <thread>

#include "base/Paths.h"

namespace platform::linux_desktop {

namespace {
const QString kService = QString::fromLatin1(base::kBundleIdentifier);
const QString kPath = QStringLiteral("/com/corvantis/larkspin");
const QString kInterface = QStringLiteral("com.corvantis.larkspin.Instance");
// A running instance answers at once; one that is stopped or stuck must not hold up the
// start that hands it links.
constexpr int kHandOverTimeoutMs = 5000;
}  // namespace

// The object other processes call. It reads each call's arguments itself, so a command
// whose argument has the wrong type is answered with the scripting error rather than with
// D-Bus's "unknown method".
class InstanceAdaptor : public QDBusVirtualObject {
public:
    InstanceHandlers handlers;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"com.corvantis.larkspin.Instance\">"
            "<method name=\"OpenLinks\"><arg name=\"links\" type=\"as\" direction=\"in\"/></method>"
            "<method name=\"StartSession\"><arg name=\"minutes\" type=\"d\" direction=\"in\"/>"
            "<arg name=\"started\" type=\"b\" direction=\"out\"/></method>"
            "<method name=\"EndSession\"/>"
            "<method name=\"SessionActive\"><arg name=\"active\" type=\"b\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kInterface) return false;
        auto member = message.member();
        auto args = message.arguments();
        if (member == QLatin1String("OpenLinks")) {
            std::vector<std::string> out;
            if (!args.isEmpty())
                for (auto& l : qdbus_cast<QStringList>(args.first())) out.push_back(l.toStdString());
            if (handlers.openLinks) handlers.openLinks(out);
            connection.send(message.createReply());
            return true;
        }
        ScriptReply reply;
        if (member == QLatin1String("StartSession")) {
            reply = handlers.startSession ? handlers.startSession(scriptValue(message)) : ScriptReply{};
        } else if (member == QLatin1String("EndSession")) {
            reply = handlers.endSession ? handlers.endSession() : ScriptReply{};
        } else if (member == QLatin1String("SessionActive")) {
            reply = handlers.sessionActive ? handlers.sessionActive() : ScriptReply{false, {}, {}};
        } else {
            return false;
        }
        if (reply.errorNumber) {
            connection.send(message.createErrorReply(errorName(*reply.errorNumber), QString::fromStdString(reply.errorText)));
        } else if (reply.result) {
            connection.send(message.createReply(QVariant(*reply.result)));
        } else {
            connection.send(message.createReply());
        }
        return true;
    }

private:
    // The method takes one double; a 32-bit integer is taken too, as scripts write whole
    // minutes. Anything else (more arguments, other integer types, a variant) is refused
    // as a value that cannot be converted.
    static ScriptValue scriptValue(const QDBusMessage& message) {
        ScriptValue v;
        auto signature = message.signature();
        auto args = message.arguments();
        if (signature.isEmpty() || args.isEmpty()) return v;
        if (signature == QLatin1String("d") || signature == QLatin1String("i")) {
            v.kind = ScriptValue::Kind::number;
            v.number = args.first().toDouble();
        } else if (signature == QLatin1String("b")) {
            v.kind = ScriptValue::Kind::boolean;
        } else {
            v.kind = ScriptValue::Kind::other;
        }
        return v;
    }

    // The scripting error numbers as named D-Bus errors.
    static QString errorName(int number) {
        if (number == -1700) return QStringLiteral("com.corvantis.larkspin.Error.CannotConvert");
        return QStringLiteral("com.corvantis.larkspin.Error.CommandFailed");
    }
};

DBusInstanceBus::DBusInstanceBus() = default;

DBusInstanceBus::~DBusInstanceBus() { release(); }

bool DBusInstanceBus::available() const { return QDBusConnection::sessionBus().isConnected(); }

bool DBusInstanceBus::claim() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto reply = bus.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    owned_ = reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return owned_;
}

bool DBusInstanceBus::claimWaiting(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!claim()) {
        if (std::chrono::steady_clock::now() >= deadline || !available()) return false;
        // The old instance is quitting; its name goes when its process ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void DBusInstanceBus::release() {
    if (!owned_) return;
    auto bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kPath);
    bus.interface()->unregisterService(kService);
    owned_ = false;
}

std::optional<Pid> DBusInstanceBus::runningInstance() const {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    auto owner = bus.interface()->serviceOwner(kService);
    if (!owner.isValid()) return std::nullopt;
    auto pid = bus.interface()->servicePid(kService);
    if (!pid.isValid() || static_cast<Pid>(pid.value()) == ::getpid()) return std::nullopt;
    return static_cast<Pid>(pid.value());
}

bool DBusInstanceBus::handOverLinks(const std::vector<std::string>& links) {
    // A plain call with a deadline: a proxy object would first ask the instance to describe
    // itself, with the bus's default wait of 25 s.
    QStringList list;
    for (auto& l : links) list << QString::fromStdString(l);
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("OpenLinks"));
    call << list;
    auto reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kHandOverTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void DBusInstanceBus::serve(InstanceHandlers handlers) {
    auto adaptor = std::make_unique<InstanceAdaptor>();
    adaptor->handlers = std::move(handlers);
    QDBusConnection::sessionBus().registerVirtualObject(kPath, adaptor.get());
    object_ = std::move(adaptor);
}

}  // namespace platform::linux_desktop

