/*
 * Turns CPU tick counters into load readings that start or end a keep-awake session. Each timed
 * reading is compared with the one before, the tracker decides from that load, and the watch
 * carries the decision out on the engine before arming the next reading. The tracker keeps the id
 * of the session the watch started, and a stop goes ahead only while the engine still runs that
 * id.
 */
#include "awake/LoadWatch.h"

#include <algorithm>

#include "awake/KeepAwake.h"
#include "awake/SessionExtras.h"

namespace awake {

std::optional<HostUsage> HostUsage::read(const platform::SystemLoad* load) {
    auto ticks = load ? load->cpuTicks() : std::nullopt;
    if (!ticks) return std::nullopt;
    HostUsage u;
    u.busy = ticks->user + ticks->system + ticks->nice;
    u.total = u.busy + ticks->idle;
    return u;
}

// Busy ticks as a share of all ticks: busy 100 to 160 and total 1000 to 1200 give 60 * 100 / 200 =
// 30 percent. Equal totals give nothing, as they would divide by zero.
std::optional<double> HostUsage::loadSince(const HostUsage& earlier) const {
    if (busy < earlier.busy || total <= earlier.total) return std::nullopt;
    std::uint64_t dBusy = busy - earlier.busy, dTotal = total - earlier.total;
    if (dTotal < dBusy) return std::nullopt;
    return static_cast<double>(dBusy * 100) / static_cast<double>(dTotal);
}

void LoadWatchTracker::syncActiveSession(bool active, const std::optional<std::string>& currentID) {
    if (!ownedSessionID) return;
    if (active && currentID == ownedSessionID) return;
    ownedSessionID.reset();
}

void LoadWatchTracker::sessionDidStop(const std::string& id) {
    if (ownedSessionID == id) ownedSessionID.reset();
}

LoadWatchTracker::Action LoadWatchTracker::decide(const std::optional<std::string>& blockReason, double load,
                                                  int threshold, bool sessionActive) {
    if (blockReason) {
        lowCount = 0;
        // A moved-from optional still counts as holding a value, so the reset is what gives up
        // ownership.
        auto owned = std::move(ownedSessionID);
        ownedSessionID.reset();
        if (owned) return {Kind::releaseSession, *owned};
        return {};
    }
    if (load >= static_cast<double>(threshold)) {
        lowCount = 0;
        return sessionActive ? Action{} : Action{Kind::startSession, {}};
    }
    // With a threshold of 30, readings of 45, 20 and 10 start a session, count one, then release
    // it; a 30 in between would set the count back to zero.
    ++lowCount;
    if (lowCount >= 2 && ownedSessionID) {
        auto owned = std::move(*ownedSessionID);
        ownedSessionID.reset();
        return {Kind::releaseSession, owned};
    }
    return {};
}

LoadWatch::LoadWatch(KeepAwake& engine, SessionExtras& extras, platform::SystemLoad* load)
    : engine_(engine), extras_(extras), load_(load) {}

LoadWatch::~LoadWatch() { job_.cancel(); }

bool LoadWatch::timeIsUp() const { return !until || engine_.scheduler().clock().wallNow() >= *until; }

void LoadWatch::start() {
    if (running_) return;
    auto first = HostUsage::read(load_);
    if (!first) return;
    tracker = {};
    pausedReason.reset();
    until = engine_.scheduler().clock().wallNow() + std::chrono::minutes(minutes);
    previous_ = *first;
    running_ = true;
    changed();
    if (timeIsUp()) {
        stop();
        return;
    }
    scheduleNext();
}

void LoadWatch::scheduleNext() {
    job_.after(engine_.scheduler(), kInterval, [this] { sample(); });
}

void LoadWatch::sample() {
    if (!running_) return;
    if (timeIsUp()) {
        stop();
        return;
    }
    auto current = HostUsage::read(load_);
    if (!current) {
        stop();
        return;
    }
    // Without a usable load no decision is made, yet the new reading still becomes the next
    // baseline.
    if (auto load = current->loadSince(previous_)) {
        last = *load;
        pausedReason = extras_.policyBlockReason(engine_.readPowerSnapshot());
        bool active = engine_.active();
        tracker.syncActiveSession(active, active ? std::optional(engine_.sessionID()) : std::nullopt);
        auto action = tracker.decide(pausedReason, *load, threshold, active);
        changed();
        carryOut(action);
    }
    if (!running_) return;
    if (timeIsUp()) {
        stop();
        return;
    }
    previous_ = *current;
    scheduleNext();
}

void LoadWatch::carryOut(const LoadWatchTracker::Action& action) {
    switch (action.kind) {
        case LoadWatchTracker::Kind::none: break;
        case LoadWatchTracker::Kind::releaseSession:
            if (engine_.active() && engine_.sessionID() == action.sessionID) engine_.stop(KeepAwakeStopOrigin::finished);
            break;
        case LoadWatchTracker::Kind::startSession: {
            // The session gets what is left of the watch, at least 1 s: 10 minutes into a
            // 60-minute watch that is 3000 s. Ownership is recorded only when the start succeeds,
            // so after a refusal a later high reading can try again.
            double rest = std::chrono::duration<double>(*until - engine_.scheduler().clock().wallNow()).count();
            if (engine_.start(std::max(rest, 1.0), kCpuSource)) tracker.ownedSessionID = engine_.sessionID();
            break;
        }
    }
}

void LoadWatch::release() {
    if (tracker.ownedSessionID && engine_.active() && engine_.sessionID() == *tracker.ownedSessionID)
        engine_.stop(KeepAwakeStopOrigin::finished);
    tracker = {};
}

void LoadWatch::stop() {
    job_.cancel();
    // Cleared before the release, so that anything the engine's stop triggers already sees the
    // watch as ended.
    running_ = false;
    release();
    until.reset();
    last.reset();
    pausedReason.reset();
    changed();
}

}  // namespace awake
