#pragma once
// Power assertions and power sources in memory. Tests read what is held, refuse holds on
// purpose, and change the power sources (firing the watchers) by hand.
#include <map>
#include <set>

#include "platform/Power.h"
#include "platform/PowerSources.h"

namespace platform::sim {

class SimPower final : public Power {
public:
    struct Held {
        AssertionKind kind;
        std::string name;
    };

    AssertionResult hold(AssertionKind kind, const std::string& name) override;
    void release(AssertionId id) override;

    // What is held now, by id.
    const std::map<AssertionId, Held>& held() const { return held_; }
    bool holds(AssertionKind kind) const;
    std::optional<std::string> unsupported(AssertionKind kind) const override {
        auto it = unsupportedKinds.find(kind);
        return it == unsupportedKinds.end() ? std::nullopt : std::optional(it->second);
    }

    // Holds of these kinds fail (with code -1) until removed again.
    std::set<AssertionKind> refuse;
    // Kinds this desktop has no way to hold, with the reason.
    std::map<AssertionKind, std::string> unsupportedKinds;
    // Every hold and release so far, for tests that check ordering ("+system", "-system").
    std::vector<std::string> journal;

private:
    AssertionId next_ = 1;
    std::map<AssertionId, Held> held_;
};

class SimPowerSources final : public PowerSources {
public:
    std::optional<PowerReading> read() const override { return reading; }
    Token watch(std::function<void()> changed) override;
    void unwatch(Token token) override { watchers_.erase(token); }

    // A laptop on battery with one internal battery at `percent`.
    void setBattery(int percent, bool charging = false);
    // A desktop on mains without batteries.
    void setMains();
    // Calls every watcher, as the system does after a change.
    void changed();
    std::size_t watcherCount() const { return watchers_.size(); }

    std::optional<PowerReading> reading = PowerReading{PowerSupply::mains, {}};

private:
    Token next_ = 1;
    std::map<Token, std::function<void()>> watchers_;
};

}  // namespace platform::sim
