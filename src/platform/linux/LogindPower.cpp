/*
 * Talks to logind, UPower and the power profiles daemon over the system bus to hold off sleep,
 * read the power supply and report session events. Calls out are blocking with a timeout; signals
 * come back through a relay object, which passes them to the power watchers or the session
 * subscribers. Sleep and idle locks are open descriptors kept in a map by id. Session events are
 * compared with the last known state, so repeated signals produce no repeated event.
 */
#include "platform/linux/LogindPower.h"

#include <unistd.h>

#include <QDBusArgument>
#include <algorithm>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstdlib>

namespace platform::linux_desktop {

namespace {
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kProfiles = QStringLiteral("net.hadess.PowerProfiles");
const QString kProfilesPath = QStringLiteral("/net/hadess/PowerProfiles");
// A system service that does not answer within this long counts as absent.
constexpr int kCallTimeoutMs = 2000;

// Blocks the calling thread until the reply or the timeout. Failures come back as a message of
// another type, so callers check for ReplyMessage before they read arguments.
QDBusMessage callSystem(const QString& service, const QString& path, const QString& interface, const QString& method,
                        const QList<QVariant>& args = {}) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<QVariant> property(const QString& service, const QString& path, const QString& interface,
                                 const QString& name) {
    auto reply = callSystem(service, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Get wraps its result in a D-Bus variant, which is taken off here so that callers see the
    // plain value.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// A failed call gives an empty map, whose lookups then yield default values.
QVariantMap allProperties(const QString& service, const QString& path, const QString& interface) {
    auto reply = callSystem(service, path, kProperties, QStringLiteral("GetAll"), {interface});
    QVariantMap out;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    // Qt leaves a nested container such as this map in marshalled form; it has to be streamed out
    // into the typed variable.
    reply.arguments().at(0).value<QDBusArgument>() >> out;
    return out;
}

// Reads a power supply folder's file as one trimmed line.
QString supplyFile(const QString& dir, const char* name) {
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    // A missing file reads as an empty string, which matches none of the values the caller
    // compares with.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

// Builds the reading from the kernel's supply folders. Batteries with scope "Device" belong to
// peripherals and are left out. Without a single supply entry there is nothing to judge by, and
// the result is nullopt.
std::optional<PowerReading> readSysfs() {
    QDir root(QStringLiteral("/sys/class/power_supply"));
    auto entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    if (entries.isEmpty()) return std::nullopt;
    PowerReading reading;
    bool mainsOnline = false, discharging = false;
    for (auto& e : entries) {
        auto dir = root.filePath(e);
        auto type = supplyFile(dir, "type");
        if (type == QLatin1String("Mains")) {
            mainsOnline = mainsOnline || supplyFile(dir, "online") == QLatin1String("1");
        } else if (type == QLatin1String("Battery") && supplyFile(dir, "scope") != QLatin1String("Device")) {
            auto status = supplyFile(dir, "status");
            discharging = discharging || status == QLatin1String("Discharging");
            bool ok = false;
            // An absent or unparsable capacity leaves the percentage unset rather than reporting
            // 0.
            auto capacity = supplyFile(dir, "capacity").toInt(&ok);
            reading.batteries.push_back({.internal = true,
                                         .percent = ok ? std::optional(capacity) : std::nullopt,
                                         .charging = status == QLatin1String("Charging")});
        }
    }
    // Battery power needs both signs: a discharging battery and no mains online. A battery that
    // discharges while the adapter is online still counts as mains, and so does a machine without
    // batteries.
    reading.supply = (discharging && !mainsOnline) ? PowerSupply::battery : PowerSupply::mains;
    return reading;
}
}  // namespace

// Receives system-bus signals for the power sources and the session events.
class SystemBusRelay : public QObject {
    Q_OBJECT
public:
    // UPowerSources sets this callback and LogindSessionEvents sets the pointer below; each has a
    // relay of its own, so the slots must cope with either one being unset.
    std::function<void()> powerChanged;
    LogindSessionEvents* events = nullptr;

public Q_SLOTS:
    // Serves three sources: UPower objects, the logind session and the profiles daemon. The signal
    // carries just the properties that changed, so each key is tested for presence first; an
    // absent one would otherwise read as false and look like a change.
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (powerChanged) powerChanged();
        if (!events) return;
        if (interface == kSessionInterface) {
            if (changed.contains(QStringLiteral("Active"))) {
                bool active = changed.value(QStringLiteral("Active")).toBool();
                if (active != events->lastActive_) {
                    // The new state is stored before delivery, so a handler that causes another
                    // signal is compared with the current value.
                    events->lastActive_ = active;
                    events->deliver(active ? SessionEvent::SessionBecameActive : SessionEvent::SessionResignedActive);
                }
            }
            if (changed.contains(QStringLiteral("LockedHint"))) setLocked(changed.value(QStringLiteral("LockedHint")).toBool());
        }
        if (changed.contains(QStringLiteral("ActiveProfile"))) {
            bool low = changed.value(QStringLiteral("ActiveProfile")).toString() == QLatin1String("power-saver");
            // Only crossing into or out of "power-saver" is an event: a switch from "balanced" to
            // "performance" leaves `low` false and delivers nothing.
            if (low != events->lastLowPower_) {
                events->lastLowPower_ = low;
                events->deliver(SessionEvent::LowPowerModeChanged);
            }
        }
    }
    // logind sends true just before the system sleeps and false after it has resumed.
    void prepareForSleep(bool start) {
        if (events) events->deliver(start ? SessionEvent::WillSleep : SessionEvent::DidWake);
    }
    void lock() { setLocked(true); }
    void unlock() { setLocked(false); }
    void upowerChanged() {
        if (powerChanged) powerChanged();
    }

private:
    // The Lock and Unlock signals and the LockedHint property all end here. A Lock followed by
    // LockedHint turning true therefore delivers one ScreenLocked, not two.
    void setLocked(bool locked) {
        if (!events || locked == events->lastLocked_) return;
        events->lastLocked_ = locked;
        events->deliver(locked ? SessionEvent::ScreenLocked : SessionEvent::ScreenUnlocked);
    }
};

// Closing a descriptor is what gives up its logind lock; -1 marks a hold that has none.
LogindPower::~LogindPower() {
    for (auto& [id, fd] : fds_)
        if (fd >= 0) ::close(fd);
}

// The lock lasts for as long as a copy of the returned descriptor stays open, so the descriptor is
// filed under a new id until release() closes it. On failure the result has no id and a reason in
// words.
AssertionResult LogindPower::inhibit(const QString& what, const std::string& name) {
    if (!QDBusConnection::systemBus().isConnected()) return {std::nullopt, -1, "no system D-Bus to reach logind"};
    auto reply = callSystem(kLogin, kLoginPath, kManager, QStringLiteral("Inhibit"),
                            {what, QStringLiteral("Brisklet"), QString::fromStdString(name), QStringLiteral("block")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {std::nullopt, -1, "logind refused: " + reply.errorMessage().toStdString()};
    auto descriptor = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    // Qt's wrapper closes its own descriptor when it is destroyed, so a duplicate is needed to
    // keep the lock beyond this function.
    int fd = descriptor.isValid() ? ::dup(descriptor.fileDescriptor()) : -1;
    if (fd < 0) return {std::nullopt, -1, "logind sent no inhibitor descriptor"};
    auto id = next_++;
    fds_[id] = fd;
    return {id, 0, {}};
}

// A display hold combines two independent means, logind's idle lock and the screen saver hold, and
// fails only when neither could be had. The other kinds either map to one lock or are refused.
AssertionResult LogindPower::hold(AssertionKind kind, const std::string& name) {
    switch (kind) {
        case AssertionKind::SystemSleep: return inhibit(QStringLiteral("sleep"), name);
        case AssertionKind::DiskIdle: return {std::nullopt, -1, "logind has no disk-idle inhibitor"};
        case AssertionKind::DisplaySleep: break;
    }
    // logind's idle lock tells idle managers; it does not stop X11 blanking, which the
    // screen saver hold does. Either one is a hold.
    auto idle = inhibit(QStringLiteral("idle"), name);
    std::string why;
    // The screen saver hold is shared: while one display hold already has it, it is not requested
    // again.
    bool blanking = !displayHolds_.empty() || blanking_.hold(name, &why);
    if (!idle.id && !blanking) return {std::nullopt, idle.code, idle.reason + "; " + why};
    AssertionId id = idle.id ? *idle.id : next_++;
    // With blanking alone there is no descriptor, but the id still needs an entry, because
    // release() ignores ids it does not find in this map.
    if (!idle.id) fds_[id] = -1;
    if (blanking) displayHolds_.insert(id);
    return {id, 0, {}};
}

std::optional<std::string> LogindPower::unsupported(AssertionKind kind) const {
    // logind has no lock for it; each disk's own power settings (hdparm, udisks) decide.
    if (kind == AssertionKind::DiskIdle) return "Linux leaves disk sleep to each disk's own power settings.";
    return std::nullopt;
}

// Replaces the earlier watch; an empty function just ends it.
void LogindPower::watchHolder(std::function<void(bool available)> changed) {
    holderWatch_.reset();
    auto bus = QDBusConnection::systemBus();
    if (!changed || !bus.isConnected()) return;
    auto watcher = std::make_unique<QDBusServiceWatcher>(kLogin, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged,
                     [changed = std::move(changed)](const QString&, const QString& before, const QString& after) {
                         // When the name passes straight from one owner to another, both calls are
                         // made, first false and then true, so the listener sees the loss before
                         // the return. A plain stop or start gives one call.
                         if (!before.isEmpty()) changed(false);
                         if (!after.isEmpty()) changed(true);
                     });
    holderWatch_ = std::move(watcher);
}

// Unknown and already released ids are ignored.
void LogindPower::release(AssertionId id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    if (it->second >= 0) ::close(it->second);
    fds_.erase(it);
    // The shared screen saver hold ends with the last display hold. With ids 1 and 2 in the set,
    // releasing 1 leaves it in place and releasing 2 ends it. A sleep hold is not in the set, so
    // erase() returns 0 and blanking is left alone.
    if (displayHolds_.erase(id) && displayHolds_.empty()) blanking_.release();
}

UPowerSources::UPowerSources() : relay_(std::make_unique<SystemBusRelay>()) {
    relay_->powerChanged = [this] {
        // A callback may add or remove watchers, so the loop runs over a copy; the lookup skips
        // those removed in the meantime.
        auto copy = watchers_;
        for (auto& [token, w] : copy)
            if (watchers_.count(token)) w();
    };
}

UPowerSources::~UPowerSources() = default;

// UPower's answer is preferred, even when it lists no battery. Without the bus or the service, the
// kernel's files are read instead.
std::optional<PowerReading> UPowerSources::read() const {
    auto bus = QDBusConnection::systemBus();
    if (bus.isConnected()) {
        auto devices = callSystem(kUPower, kUPowerPath, kUPower, QStringLiteral("EnumerateDevices"));
        if (devices.type() == QDBusMessage::ReplyMessage && !devices.arguments().isEmpty()) {
            PowerReading reading;
            auto onBattery = property(kUPower, kUPowerPath, kUPower, QStringLiteral("OnBattery"));
            // If OnBattery cannot be read, the supply is taken to be mains.
            reading.supply = onBattery && onBattery->toBool() ? PowerSupply::battery : PowerSupply::mains;
            QList<QDBusObjectPath> paths;
            devices.arguments().at(0).value<QDBusArgument>() >> paths;
            for (auto& path : paths) {
                auto p = allProperties(kUPower, path.path(), QStringLiteral("org.freedesktop.UPower.Device"));
                // Type 2 is a battery, 3 a UPS; PowerSupply marks the ones that run the machine.
                auto type = p.value(QStringLiteral("Type")).toUInt();
                if (type != 2 && type != 3) continue;
                // A UPS is listed as well, but never as internal, whatever its PowerSupply
                // property says.
                bool internal = type == 2 && p.value(QStringLiteral("PowerSupply")).toBool();
                reading.batteries.push_back(
                    {.internal = internal,
                     .percent = static_cast<int>(std::lround(p.value(QStringLiteral("Percentage")).toDouble())),
                     .charging = p.value(QStringLiteral("State")).toUInt() == 1});
            }
            return reading;
        }
    }
    return readSysfs();
}

// The first successful call subscribes to the bus, and later watchers share that subscription. A
// return of 0 means that the callback was not stored.
PowerSources::Token UPowerSources::watch(std::function<void()> changed) {
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return 0;
    if (!connected_) {
        // The empty path matches every object of the service, so one subscription covers both
        // OnBattery and each battery's own properties.
        connected_ = bus.connect(kUPower, QString(), kProperties, QStringLiteral("PropertiesChanged"), relay_.get(),
                                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceAdded"), relay_.get(), SLOT(upowerChanged()));
        bus.connect(kUPower, kUPowerPath, kUPower, QStringLiteral("DeviceRemoved"), relay_.get(),
                    SLOT(upowerChanged()));
    }
    if (!connected_) return 0;
    auto token = next_++;
    watchers_[token] = std::move(changed);
    return token;
}

void UPowerSources::unwatch(Token token) { watchers_.erase(token); }

LogindSessionEvents::LogindSessionEvents() : relay_(std::make_unique<SystemBusRelay>()) { relay_->events = this; }

LogindSessionEvents::~LogindSessionEvents() = default;

// Runs once, on the first supports() or subscribe(). The flag is set before the bus is checked, so
// later calls return at once even if there was no bus.
void LogindSessionEvents::connect() {
    if (connected_) return;
    connected_ = true;
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    sleepEvents_ = bus.connect(kLogin, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), relay_.get(),
                               SLOT(prepareForSleep(bool)));
    // Our own session: the one of this process, else the one the environment names.
    QString sessionPath;
    // The method takes an unsigned number and Qt sends a QVariant's exact type, hence the cast of
    // the process id.
    auto byPid = callSystem(kLogin, kLoginPath, kManager, QStringLiteral("GetSessionByPID"),
                            {QVariant::fromValue(static_cast<uint>(::getpid()))});
    if (byPid.type() == QDBusMessage::ReplyMessage && !byPid.arguments().isEmpty())
        sessionPath = byPid.arguments().at(0).value<QDBusObjectPath>().path();
    if (sessionPath.isEmpty()) {
        if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) {
            auto byId = callSystem(kLogin, kLoginPath, kManager, QStringLiteral("GetSession"), {QString::fromUtf8(id)});
            if (byId.type() == QDBusMessage::ReplyMessage && !byId.arguments().isEmpty())
                sessionPath = byId.arguments().at(0).value<QDBusObjectPath>().path();
        }
    }
    if (!sessionPath.isEmpty()) {
        sessionEvents_ = bus.connect(kLogin, sessionPath, kProperties, QStringLiteral("PropertiesChanged"), relay_.get(),
                                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        bus.connect(kLogin, sessionPath, kSessionInterface, QStringLiteral("Lock"), relay_.get(), SLOT(lock()));
        bus.connect(kLogin, sessionPath, kSessionInterface, QStringLiteral("Unlock"), relay_.get(), SLOT(unlock()));
        // The starting states are read after the signals are subscribed, so a change in between
        // still arrives as a signal. They are stored without an event, as a baseline for later
        // comparisons.
        if (auto active = property(kLogin, sessionPath, kSessionInterface, QStringLiteral("Active")))
            lastActive_ = active->toBool();
        if (auto locked = property(kLogin, sessionPath, kSessionInterface, QStringLiteral("LockedHint")))
            lastLocked_ = locked->toBool();
    }
    lastLowPower_ = lowPowerMode();
    profileEvents_ = bus.connect(kProfiles, kProfilesPath, kProperties, QStringLiteral("PropertiesChanged"),
                                 relay_.get(), SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

bool LogindSessionEvents::supports(SessionEvent event) const {
    // The flags tested below are set by connect(), so it has to run first, even from this const
    // method.
    const_cast<LogindSessionEvents*>(this)->connect();
    switch (event) {
        case SessionEvent::WillSleep:
        case SessionEvent::DidWake: return sleepEvents_;
        case SessionEvent::ScreenLocked:
        case SessionEvent::ScreenUnlocked:
        case SessionEvent::SessionResignedActive:
        // Locking and activity share one flag because both come from the signals of the same
        // session object.
        case SessionEvent::SessionBecameActive: return sessionEvents_;
        case SessionEvent::LowPowerModeChanged: return profileEvents_;
        default: return false;
    }
}

// The handler hears about later changes only; the present state is not delivered on subscribing.
SessionEvents::Token LogindSessionEvents::subscribe(std::vector<SessionEvent> events,
                                                    std::function<void(SessionEvent)> handler) {
    connect();
    auto token = next_++;
    subscribers_[token] = {std::move(events), std::move(handler)};
    return token;
}

void LogindSessionEvents::unsubscribe(Token token) { subscribers_.erase(token); }

// Handlers may subscribe or unsubscribe while being called, hence the copy. One that an earlier
// handler removed is skipped, and one added during delivery first hears the next event.
void LogindSessionEvents::deliver(SessionEvent event) {
    auto copy = subscribers_;
    for (auto& [token, s] : copy) {
        if (!subscribers_.count(token)) continue;
        if (std::find(s.events.begin(), s.events.end(), event) != s.events.end()) s.handler(event);
    }
}

// Asks the daemon afresh with a blocking call; no bus, no daemon or no answer counts as false.
bool LogindSessionEvents::lowPowerMode() const {
    if (!QDBusConnection::systemBus().isConnected()) return false;
    auto profile = property(kProfiles, kProfilesPath, kProfiles, QStringLiteral("ActiveProfile"));
    return profile && profile->toString() == QLatin1String("power-saver");
}

}  // namespace platform::linux_desktop

#include "LogindPower.moc"
