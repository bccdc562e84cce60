/*
 * Keeps the computer awake by holding inhibitor locks for one session at a time. start() checks
 * the policy, takes the new locks, ends any running session as replaced, then records the new one,
 * sets its end timer and watches the power source. stop() is the way out for timer, policy, user
 * and quit, and undoes those steps. refreshAssertions() swaps the locks while a session runs.
 * Callbacks given to the platform hold a weak pointer to self_, so one that arrives after
 * destruction finds nothing to call.
 */
#include "awake/KeepAwake.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <nlohmann/json.hpp>

#include "awake/LoadWatch.h"
#include "awake/RulesLink.h"
#include "awake/SessionExtras.h"
#include "base/Log.h"

namespace awake {

namespace {

RulesLink& noRules() {
    static RulesLink none;
    return none;
}

const char* kDurationMessage = "Session duration must be greater than zero.";
const char* kCreateMessage = "Linux could not take a keep-awake inhibitor lock.";
const char* kRefreshMessage = "Linux could not renew the keep-awake inhibitor lock.";

// The end timer never fires sooner than this.
constexpr double kTimerFloorSeconds = 0.05;

}  // namespace

// Draws 128 random bits, then fixes the six that mark a version 4 UUID: the third group begins
// with 4 and the fourth with 8, 9, A or B.
std::string newSessionID() {
    static std::mt19937_64 random{std::random_device{}()};
    std::uint64_t hi = random(), lo = random();
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                       lo & 0xFFFFFFFFFFFFull);
}

std::optional<KeepAwake::Session> KeepAwake::sessionFromRaw(int hours) {
    for (auto s : allSessions)
        if (static_cast<int>(s) == hours) return s;
    return std::nullopt;
}

KeepAwake::KeepAwake(Dependencies deps)
    : scheduler_(deps.scheduler),
      defaults_(deps.defaults),
      power_(deps.power),
      powerSources_(deps.powerSources),
      sounds_(deps.sounds),
      rules_(&noRules()),
      sessionID_(newSessionID()),
      self_(std::make_shared<KeepAwake*>(this)) {
    if (power_)
        power_->watchHolder([alive = std::weak_ptr(self_)](bool available) {
            if (auto self = alive.lock(); self && *self) (*self)->holderChanged(available);
        });
}

void KeepAwake::holderChanged(bool available) {
    if (!available) {
        // The locks are gone with their service: a restart brings it back in a moment, and
        // otherwise the renewal that ends the grace fails and stops the session.
        if (active_) holderGone_.after(scheduler_, kHolderGrace, [this] { refreshAssertions(); });
        return;
    }
    // Without the cancel, the renewal set for the end of the grace would still run and swap the
    // locks a second time.
    holderGone_.cancel();
    refreshAssertions();
}

// Does not go through stop(), which would call the extras, the load watch and the rules;
// AwakeRuntime destroys those before the engine. Clearing self_ comes first, so late callbacks
// find null.
KeepAwake::~KeepAwake() {
    *self_ = nullptr;
    if (power_) power_->watchHolder({});
    stopWatchingPower();
    // Nothing may outlive the engine: a session still running gives its assertions back.
    releaseAll(assertions_);
}

void KeepAwake::connect(SessionExtras* extras, LoadWatch* loadWatch, RulesLink* rules) {
    extras_ = extras;
    loadWatch_ = loadWatch;
    rules_ = rules ? rules : &noRules();
}

bool KeepAwake::keepDisplay() const { return defaults_.get(kKeepDisplayAwake); }

bool KeepAwake::atLaunch() const { return defaults_.get(kAwakeAtLaunch); }

void KeepAwake::setAtLaunch(bool on) { defaults_.set(kAwakeAtLaunch, on); }

void KeepAwake::refuse(const std::string& reason) {
    lastBlockedReason_ = reason;
    rules_->setProblem(reason);
}

// Every refusal returns before the running session is touched, so a failed start leaves that one
// going.
bool KeepAwake::start(std::optional<double> seconds, const std::string& source) {
    if (isTerminating_) return false;
    // NaN compares false with everything, so the <= 0 test alone would let it through.
    if (seconds && (!std::isfinite(*seconds) || *seconds <= 0)) {
        refuse(kDurationMessage);
        return false;
    }
    if (auto reason = currentPolicyBlockReason(readPowerSnapshot())) {
        refuse(*reason);
        return false;
    }
    SessionPolicy policy = extras_ ? extras_->options() : SessionPolicy{};
    bool requestedUntimed = !seconds;
    // The cap applies only to untimed requests; a given length is kept here. requestedUntimed is
    // read beforehand, because afterwards the two cases look alike.
    if (!seconds && policy.cap) seconds = policy.cappedSeconds();

    bool automatic = source == kRuleSource;
    // Only a session started by a rule can begin without the display lock on account of idleness.
    // With releaseDisplayAfter at 5, an idle time of 400 seconds passes 5 * 60 = 300 and the lock
    // is left out.
    bool suppressDisplay = keepDisplay() && automatic && policy.releaseDisplayAfter > 0 &&
                           rules_->systemIdleSeconds() >= policy.releaseDisplayAfter * 60.0;

    auto acquired = acquireAssertions(suppressDisplay);
    if (!acquired.holdsSomething()) {
        releaseAll(acquired.ids);
        refuse(kCreateMessage);
        return false;
    }

    lastBlockedReason_.reset();
    rules_->setProblem("");
    // The new locks are already held, in acquired, so the computer is covered while the old ones
    // go. assertions_ must be filled after this call, since stop() releases and empties it.
    stop(KeepAwakeStopOrigin::replaced);

    assertions_ = std::move(acquired.ids);
    held_ = std::move(acquired.labels);
    sessionID_ = newSessionID();
    source_ = source;
    active_ = true;
    length_ = seconds;
    sessionCapped_ = requestedUntimed && seconds.has_value();

    if (seconds) {
        until_ = scheduler_.clock().wallNow() +
                 std::chrono::duration_cast<base::WallTime::duration>(base::fromSeconds(*seconds));
        scheduleTimer(*seconds);
    }
    // Sessions started by rules are not saved. A capped session is saved with its end, as seconds
    // is filled by now.
    if (!automatic) saveActiveSession(!seconds, until_, source);

    if (powerSources_) {
        powerSource_ = powerSources_->watch([alive = std::weak_ptr(self_)] {
            if (auto self = alive.lock(); self && *self) (*self)->checkBattery();
        });
    }

    rules_->sessionDidStart(!automatic, suppressDisplay);
    if (extras_) extras_->begin();
    playSound(true);
    rules_->updateSummary();
    changed();
    return true;
}

bool KeepAwake::startPreset(Session preset, const std::string& source) {
    if (preset == Session::off) {
        stop(KeepAwakeStopOrigin::user);
        return true;
    }
    if (preset == Session::indefinite) return start(std::nullopt, source);
    return start(static_cast<int>(preset) * 3600.0, source);
}

void KeepAwake::toggle(const std::string& source) {
    if (active_) stop(KeepAwakeStopOrigin::user);
    else start(std::nullopt, source);
}

void KeepAwake::stop(KeepAwakeStopOrigin origin) {
    // Quit and replacement keep the saved record. Every other origin removes it, even when nothing
    // runs, so an ended session does not return at the next launch.
    if (origin == KeepAwakeStopOrigin::terminating) isTerminating_ = true;
    else if (origin != KeepAwakeStopOrigin::replaced) defaults_.remove(kSavedSessionKey);
    if (!active_) return;

    auto stoppedID = sessionID_;
    bool wasManual = source_ != kRuleSource;
    bool wasCapped = sessionCapped_;

    rules_->clearSession();
    if (origin != KeepAwakeStopOrigin::replaced && origin != KeepAwakeStopOrigin::terminating) playSound(false);

    releaseAll(assertions_);
    assertions_.clear();
    held_.clear();

    // A timer left running could end the untimed session that replaces this one.
    timer_.cancel();
    holderGone_.cancel();
    stopWatchingPower();

    active_ = false;
    length_.reset();
    until_.reset();
    sessionCapped_ = false;

    if (extras_) extras_->end();
    if (loadWatch_) loadWatch_->sessionDidStop(stoppedID);

    // On replacement start() reports the change itself once the new session stands, so listeners
    // see one switch and not an end followed by a start.
    if (origin != KeepAwakeStopOrigin::replaced) {
        rules_->updateSummary();
        changed();
        rules_->sessionEnded(wasManual, origin, wasCapped);
    }
}

KeepAwake::Acquired KeepAwake::acquireAssertions(bool suppressDisplay) {
    struct Want {
        platform::AssertionKind kind;
        const char* label;
    };
    std::vector<Want> wanted{{platform::AssertionKind::SystemSleep, "system"}};
    if (keepDisplay() && !suppressDisplay) wanted.push_back({platform::AssertionKind::DisplaySleep, "display"});
    // An option this system cannot honour is shown as such; asking would only log a refusal
    // at every start.
    if (rules_->options().preventDiskIdle && !unsupported(platform::AssertionKind::DiskIdle))
        wanted.push_back({platform::AssertionKind::DiskIdle, "disk"});

    Acquired out;
    for (auto& w : wanted) {
        platform::AssertionResult r;
        // Without a power service each request fails the same way a refused lock does. One failure
        // does not stop the others: if only the display lock is refused, the system lock is still
        // returned.
        if (power_) r = power_->hold(w.kind, fmt::format("Brisklet keep awake ({})", w.label));
        else r = {std::nullopt, -1, "no power management on this desktop"};
        if (r.id) {
            out.ids.push_back(*r.id);
            out.labels.insert(w.label);
        } else {
            base::log("inhibitor lock failed ({}): {}{}", w.label, r.code, r.reason.empty() ? "" : " (" + r.reason + ")");
        }
    }
    return out;
}

void KeepAwake::releaseAll(const std::vector<platform::AssertionId>& ids) {
    if (!power_) return;
    for (auto id : ids) power_->release(id);
}

void KeepAwake::refreshAssertions() {
    if (!active_) return;
    SessionPolicy policy = extras_ ? extras_->options() : SessionPolicy{};
    // Unlike start(), this can also drop the display lock for a session the user began, once the
    // rules report the idle limit reached.
    bool suppress = keepDisplay() && policy.releaseDisplayAfter >= 1 && rules_->displayIdleReached();
    auto acquired = acquireAssertions(suppress);
    if (acquired.holdsSomething()) {
        // The new set is in place before the old one goes, so the system is never without one.
        auto old = std::move(assertions_);
        assertions_ = std::move(acquired.ids);
        held_ = std::move(acquired.labels);
        releaseAll(old);
        rules_->updateSummary();
        return;
    }
    // The old locks are still listed in assertions_, and stop() gives them back.
    releaseAll(acquired.ids);
    refuse(kRefreshMessage);
    stop(KeepAwakeStopOrigin::policy);
}

void KeepAwake::toggleDisplay() {
    bool turnedOn = !keepDisplay();
    defaults_.set(kKeepDisplayAwake, turnedOn);
    if (active_) {
        // Without the restart, an idle limit reached earlier could still count, and the refresh
        // below would leave the display lock out.
        if (turnedOn) rules_->restartDisplayIdleClock();
        rules_->configureIdle();
    }
    refreshAssertions();
    rules_->updateSummary();
    changed();
}

KeepAwake::Session KeepAwake::session() const {
    if (!active_) return Session::off;
    if (!length_) return Session::indefinite;
    for (auto s : allSessions) {
        int hours = static_cast<int>(s);
        // Exact comparison works because presets are whole seconds: 120 minutes give 120 * 60 =
        // 7200 = 2 * 3600. A length of 5400 matches none and is reported as indefinite, which
        // isCustom() tells apart.
        if (hours > 0 && hours * 3600.0 == *length_) return s;
    }
    return Session::indefinite;
}

bool KeepAwake::isCustom() const {
    if (!active_) return false;
    if (source_ != kManualSource) return true;
    return length_ && session() == Session::indefinite;
}

PowerSourceSnapshot KeepAwake::readPowerSnapshot() const { return awake::readPowerSnapshot(powerSources_); }

std::optional<std::string> KeepAwake::currentPolicyBlockReason(const PowerSourceSnapshot& snapshot) const {
    if (extras_)
        if (auto reason = extras_->policyBlockReason(snapshot)) return reason;
    return batteryCutoffReason(snapshot, rules_->options().cutoff);
}

void KeepAwake::checkBattery() {
    if (!active_) return;
    auto reason = currentPolicyBlockReason(readPowerSnapshot());
    if (!reason) return;
    refuse(*reason);
    stop(KeepAwakeStopOrigin::policy);
}

void KeepAwake::scheduleTimer(double remaining) {
    double delay = std::max(remaining, kTimerFloorSeconds);
    timer_.after(scheduler_, base::fromSeconds(delay), [this] { stop(KeepAwakeStopOrigin::finished); });
}

void KeepAwake::stopWatchingPower() {
    if (powerSource_ && powerSources_) powerSources_->unwatch(powerSource_);
    // 0 means no watch, so a second call does nothing.
    powerSource_ = 0;
}

void KeepAwake::saveActiveSession(bool indefinite, std::optional<base::WallTime> until, const std::string& source) {
    SavedSession record;
    record.indefinite = indefinite;
    record.source = source;
    if (until) record.untilEpoch = epochSeconds(*until);
    defaults_.setDocument(kSavedSessionKey, record.toJson());
}

void KeepAwake::restoreSessionOnLaunch(base::Defaults& defaults) {
    auto plan = restorePlan(savedSessionText(defaults), defaults.get(kAwakeAtLaunch), scheduler_.clock().wallNow());
    // This must precede start(), which can write a record of its own that a later removal would
    // delete.
    if (plan.clearSaved) defaults.remove(kSavedSessionKey);
    if (plan.shouldStart) start(plan.seconds, plan.source);
}

void KeepAwake::playSound(bool starting) {
    auto options = rules_->options();
    if (!options.sound || !sounds_) return;
    auto& sounds = *sounds_;
    const std::string& path = starting ? options.startSound : options.endSound;
    std::optional<platform::SoundId> sound;
    if (!path.empty()) sound = sounds.load(path);
    // The named sound steps in when no path is set or the file does not load.
    if (!sound) sound = sounds.named(starting ? "Pop" : "Glass");
    if (!sound) return;
    if (cue_) sounds.stop(*cue_);
    cue_ = sound;
    auto id = *sound;
    bool playing = sounds.play(id, [this, alive = std::weak_ptr(self_), id] {
        if (!alive.lock()) return;
        // The checks are made when the posted task runs: the engine may be gone by then, or a
        // newer cue may have taken this one's place and must not be cleared.
        scheduler_.post([alive, id] {
            auto self = alive.lock();
            if (self && *self && (*self)->cue_ == id) (*self)->cue_.reset();
        });
    });
    if (!playing) cue_.reset();
}

}  // namespace awake
