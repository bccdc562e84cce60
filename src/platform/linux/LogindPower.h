#pragma once
// Power on the system D-Bus: logind inhibitor locks hold the assertions ("sleep" for the
// machine, "idle" for the display, with the screen saver held too; there is no disk-idle lock), UPower (or, without it,
// /sys/class/power_supply) describes the power sources, and logind reports sleep, lock
// and session switches. power-profiles-daemon's "power-saver" profile is the low power
// mode. Without a system bus every hold fails with that reason and no event arrives.
#include <QObject>
#include <map>
#include <set>
#include <memory>

#include "platform/Power.h"
#include "platform/linux/DisplayBlanking.h"
#include "platform/PowerSources.h"
#include "platform/SessionEvents.h"

namespace platform::linux_desktop {

class LogindPower final : public Power {
public:
    ~LogindPower() override;
    AssertionResult hold(AssertionKind kind, const std::string& name) override;
    void release(AssertionId id) override;
    std::optional<std::string> unsupported(AssertionKind kind) const override;
    // Follows logind's name on the system bus: its locks end with it.
    void watchHolder(std::function<void(bool available)> changed) override;

private:
    std::unique_ptr<QObject> holderWatch_;
    AssertionResult inhibit(const QString& what, const std::string& name);
    AssertionId next_ = 1;
    std::map<AssertionId, int> fds_;  // the inhibitor lock lasts while its descriptor is open (-1: none)
    std::set<AssertionId> displayHolds_;  // display holds that keep the screen saver held
    DisplayBlanking blanking_;
};

class SystemBusRelay;

class UPowerSources final : public PowerSources {
public:
    UPowerSources();
    ~UPowerSources() override;
    std::optional<PowerReading> read() const override;
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override;

private:
    std::unique_ptr<SystemBusRelay> relay_;
    Token next_ = 1;
    std::map<Token, std::function<void()>> watchers_;
    bool connected_ = false;
};

class LogindSessionEvents final : public SessionEvents {
public:
    LogindSessionEvents();
    ~LogindSessionEvents() override;
    bool supports(SessionEvent event) const override;
    Token subscribe(std::vector<SessionEvent> events, std::function<void(SessionEvent)> handler) override;
    void unsubscribe(Token token) override;
    bool lowPowerMode() const override;

    void deliver(SessionEvent event);

private:
    void connect();
    std::unique_ptr<SystemBusRelay> relay_;
    bool connected_ = false;
    bool sleepEvents_ = false, sessionEvents_ = false, profileEvents_ = false;
    bool lastActive_ = true, lastLocked_ = false, lastLowPower_ = false;
    Token next_ = 1;
    struct Subscriber {
        std::vector<SessionEvent> events;
        std::function<void(SessionEvent)> handler;
    };
    std::map<Token, Subscriber> subscribers_;
    friend class SystemBusRelay;
};

}  // namespace platform::linux_desktop
