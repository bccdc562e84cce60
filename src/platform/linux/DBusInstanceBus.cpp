#include "platform/linux/DBusInstanceBus.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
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
// The longest session a script may ask for: a week.
constexpr int kMaxScriptMinutes = 10080;
}  // namespace

// The object other processes call. Its slots are the D-Bus methods.
class InstanceAdaptor : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.corvantis.larkspin.Instance")
public:
    InstanceHandlers handlers;

public Q_SLOTS:
    void OpenLinks(const QStringList& links) {
        if (!handlers.openLinks) return;
        std::vector<std::string> out;
        for (auto& l : links) out.push_back(l.toStdString());
        handlers.openLinks(out);
    }
    // A refusal is a D-Bus error, so that a script sees the call fail.
    QString StartSession(int minutes) {
        if (!handlers.startSession) return {};
        auto refusal = QString::fromStdString(handlers.startSession(minutes));
        if (!refusal.isEmpty())
            sendErrorReply(minutes < 0 || minutes > kMaxScriptMinutes ? QStringLiteral("com.corvantis.larkspin.Error.InvalidMinutes")
                                                                       : QStringLiteral("com.corvantis.larkspin.Error.SessionRefused"),
                           refusal);
        return refusal;
    }
    QString EndSession() { return handlers.endSession ? QString::fromStdString(handlers.endSession()) : QString(); }
    bool SessionActive() { return handlers.sessionActive && handlers.sessionActive(); }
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
    QDBusConnection::sessionBus().registerObject(kPath, adaptor.get(), QDBusConnection::ExportAllSlots);
    object_ = std::move(adaptor);
}

}  // namespace platform::linux_desktop

#include "DBusInstanceBus.moc"
