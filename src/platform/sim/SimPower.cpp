/*
 * Keeps granted power holds by id and logs each grant and release in order, while the power source
 * part stores a reading and a set of watchers. Changing the reading notifies nobody: a test sets
 * it first and then calls changed(), so watchers that read it see the new value.
 */
#include "platform/sim/SimPower.h"

namespace platform::sim {

namespace {
const char* label(AssertionKind kind) {
    switch (kind) {
        case AssertionKind::SystemSleep: return "system";
        case AssertionKind::DisplaySleep: return "display";
        case AssertionKind::DiskIdle: return "disk";
    }
    return "?";
}
}  // namespace

AssertionResult SimPower::hold(AssertionKind kind, const std::string& name) {
    // A refused hold uses up no id and leaves no journal entry.
    if (refuse.count(kind)) return {std::nullopt, -1, "refused by the simulated desktop"};
    auto id = next_++;
    held_[id] = {kind, name};
    journal.push_back(std::string("+") + label(kind));
    return {id, 0, {}};
}

void SimPower::release(AssertionId id) {
    auto it = held_.find(id);
    // Releasing an unknown or already released id does nothing, so the journal shows one "-" per
    // granted hold.
    if (it == held_.end()) return;
    journal.push_back(std::string("-") + label(it->second.kind));
    held_.erase(it);
}

bool SimPower::holds(AssertionKind kind) const {
    for (auto& [id, h] : held_)
        if (h.kind == kind) return true;
    return false;
}

PowerSources::Token SimPowerSources::watch(std::function<void()> changed) {
    auto token = next_++;
    watchers_[token] = std::move(changed);
    return token;
}

void SimPowerSources::setBattery(int percent, bool charging) {
    reading = PowerReading{PowerSupply::battery, {{.internal = true, .percent = percent, .charging = charging}}};
}

void SimPowerSources::setMains() { reading = PowerReading{PowerSupply::mains, {}}; }

void SimPowerSources::changed() {
    // A watcher may unwatch (or watch) while being called.
    auto copy = watchers_;
    // The check skips a watcher removed by an earlier one in this round.
    for (auto& [token, w] : copy)
        if (watchers_.count(token)) w();
}

}  // namespace platform::sim
