/*
 * Enforces the session policy against the engine. System events pass through dispatch and set the
 * lock, sleep or user-switch flag; then a running session is stopped, or, once the condition is
 * over, the block is lifted and the rules are evaluated again. New options are saved and then
 * checked against the running session in the same way. begin and end move the low power
 * subscription between its form for a session and its form for waiting rules, and a single timer
 * keeps the countdown fresh.
 */
#include "awake/SessionExtras.h"

#include "awake/KeepAwake.h"
#include "awake/RulesLink.h"

namespace awake {

using platform::SessionEvent;

SessionExtras::SessionExtras(KeepAwake& engine, platform::SessionEvents* events, const platform::LocaleClock* locale)
    : engine_(engine), events_(events), locale_(locale), options_(SessionPolicy::load(engine.defaults())) {
    syncStateObservers();
}

// The event callbacks capture this, so the subscriptions have to go before the object does.
SessionExtras::~SessionExtras() {
    for (auto* token : {&powerStateToken_, &lowPowerRuleToken_, &lockToken_, &sleepToken_, &userSwitchToken_})
        unsubscribe(*token);
}

void SessionExtras::setOptions(SessionPolicy policy) {
    auto old = options_;
    options_ = std::move(policy);
    applyChange(old);
}

// Gives the first reason that applies. A flag counts only together with its option, so with the
// screen already marked as locked, switching endOnLock on blocks at once.
std::optional<std::string> SessionExtras::policyBlockReason(const PowerSourceSnapshot& snapshot) const {
    if (snapshot.onBattery && options_.acOnly) return "Energy settings prevent sessions while on battery.";
    if (options_.lowPowerStop && events_ && events_->lowPowerMode())
        return "Energy settings prevent sessions in Low Power Mode.";
    if (options_.endOnLock && isScreenLocked_) return "Power settings prevent sessions while the computer is locked.";
    if (options_.endOnUserSwitch && isUserSwitchedOut_)
        return "Power settings prevent sessions while another user is active.";
    if (options_.endOnSleep && isSleeping_) return "Power settings prevent sessions while the computer is sleeping.";
    return std::nullopt;
}

void SessionExtras::liftBlock() {
    if (engine_.active()) return;
    // As long as the engine still names a reason, the stored refusal stays, because a new start
    // would be refused again.
    if (engine_.currentPolicyBlockReason(engine_.readPowerSnapshot())) return;
    engine_.setLastBlockedReason(std::nullopt);
    engine_.rules().setProblem("");
    engine_.rules().clearSuppressedByPolicy();
}

void SessionExtras::applyChange(const SessionPolicy& old) {
    auto& rules = engine_.rules();
    options_.save(engine_.defaults());
    syncLowPowerRuleObserver();
    syncStateObservers();
    if (old.acOnly != options_.acOnly) {
        rules.syncObservers();
        rules.evaluate();
    }
    if (old.cap != options_.cap || old.limit != options_.limit) {
        rules.clearUserOverrode();
        rules.clearSuppressedByPolicy();
    }
    if (engine_.active()) {
        if (old.releaseDisplayAfter != options_.releaseDisplayAfter) {
            rules.configureIdle();
            engine_.refreshAssertions();
        }
        // Asked again because the refresh above runs engine code between the two checks.
        if (engine_.active()) {
            if (auto reason = policyBlockReason(engine_.readPowerSnapshot())) {
                engine_.setLastBlockedReason(*reason);
                rules.setProblem(*reason);
                engine_.stop(KeepAwakeStopOrigin::policy);
            }
        }
        refreshCountdown();
        engine_.changed();
    } else {
        liftBlock();
        rules.evaluate();
    }
}

// Returns 0 without an event source. Zero is also the mark for "not subscribed" that unsubscribe
// and syncStateObservers test.
platform::SessionEvents::Token SessionExtras::subscribe(std::vector<SessionEvent> events) {
    if (!events_) return 0;
    return events_->subscribe(std::move(events), [this](SessionEvent e) { dispatch(e); });
}

// Zeroes the caller's token, so a second call on the same token does nothing.
void SessionExtras::unsubscribe(platform::SessionEvents::Token& token) {
    if (token && events_) events_->unsubscribe(token);
    token = 0;
}

void SessionExtras::dispatch(SessionEvent event) {
    switch (event) {
        case SessionEvent::ScreenLocked: handleScreenLockChanged(true); break;
        case SessionEvent::ScreenUnlocked: handleScreenLockChanged(false); break;
        case SessionEvent::WillSleep: handleSleepStateChanged(true); break;
        case SessionEvent::DidWake: handleSleepStateChanged(false); break;
        case SessionEvent::SessionResignedActive: handleUserSwitchChanged(true); break;
        case SessionEvent::SessionBecameActive: handleUserSwitchChanged(false); break;
        case SessionEvent::LowPowerModeChanged: powerStateChanged(); break;
        default: break;
    }
}

// An observer stays while its option is on or its flag is still set. If endOnLock is turned off
// while the screen is locked, the subscription lasts until the unlock clears the flag; otherwise
// the flag would stay true and block sessions once the option came back.
void SessionExtras::syncStateObservers() {
    auto sync = [this](platform::SessionEvents::Token& token, bool wanted, std::vector<SessionEvent> events) {
        // A token already held is kept, so repeated syncs don't subscribe twice.
        if (wanted && !token) token = subscribe(std::move(events));
        else if (!wanted) unsubscribe(token);
    };
    sync(lockToken_, options_.endOnLock || isScreenLocked_, {SessionEvent::ScreenLocked, SessionEvent::ScreenUnlocked});
    // Sleep is also followed during a session, whatever the option says, because the end timer is
    // re-armed on wake.
    sync(sleepToken_, options_.endOnSleep || engine_.active() || isSleeping_,
         {SessionEvent::WillSleep, SessionEvent::DidWake});
    sync(userSwitchToken_, options_.endOnUserSwitch || isUserSwitchedOut_,
         {SessionEvent::SessionResignedActive, SessionEvent::SessionBecameActive});
}

void SessionExtras::handleScreenLockChanged(bool locked) {
    // Stored before the sync, which reads the flag to decide whether the observer stays.
    isScreenLocked_ = locked;
    syncStateObservers();
    if (locked) {
        if (options_.endOnLock && engine_.active()) engine_.stop(KeepAwakeStopOrigin::policy);
        return;
    }
    if (engine_.active()) return;
    liftBlock();
    engine_.rules().evaluate();
}

void SessionExtras::handleUserSwitchChanged(bool switchedOut) {
    isUserSwitchedOut_ = switchedOut;
    syncStateObservers();
    if (switchedOut) {
        if (options_.endOnUserSwitch && engine_.active()) engine_.stop(KeepAwakeStopOrigin::policy);
        return;
    }
    if (engine_.active()) return;
    liftBlock();
    engine_.rules().evaluate();
}

void SessionExtras::handleSleepStateChanged(bool sleeping) {
    isSleeping_ = sleeping;
    syncStateObservers();
    if (sleeping) {
        if (options_.endOnSleep && engine_.active()) engine_.stop(KeepAwakeStopOrigin::policy);
        return;
    }
    // The end is a wall-clock time, so time spent asleep counts. With an end at 14:00, a wake at
    // 13:50 re-arms the timer for 600 seconds, and a wake at 14:05 finishes the session.
    if (engine_.active() && engine_.until()) {
        double left = std::chrono::duration<double>(*engine_.until() - engine_.scheduler().clock().wallNow()).count();
        if (left <= 0) engine_.stop(KeepAwakeStopOrigin::finished);
        else engine_.scheduleTimer(left);
    }
    refreshCountdown();
    engine_.changed();
    // Tested after the possible stop above, so a session that ran out during sleep is treated as
    // ended here.
    if (!engine_.active()) liftBlock();
    engine_.rules().handleWake();
}

void SessionExtras::powerStateChanged() {
    if (engine_.active()) {
        if (auto reason = policyBlockReason(engine_.readPowerSnapshot())) {
            engine_.setLastBlockedReason(*reason);
            engine_.rules().setProblem(*reason);
            engine_.stop(KeepAwakeStopOrigin::policy);
        }
        if (engine_.active()) return;
    }
    liftBlock();
    engine_.rules().evaluate();
}

void SessionExtras::begin() {
    // Both low power tokens are dropped first, so one change isn't reported twice during a
    // session.
    unsubscribe(powerStateToken_);
    unsubscribe(lowPowerRuleToken_);
    powerStateToken_ = subscribe({SessionEvent::LowPowerModeChanged});
    syncStateObservers();
    if (options_.releaseDisplayAfter > 0) engine_.rules().configureIdle();
    refreshCountdown();
}

void SessionExtras::end() {
    unsubscribe(powerStateToken_);
    syncStateObservers();
    countdown_.cancel();
    if (options_.releaseDisplayAfter > 0) engine_.rules().configureIdle();
    // Subscribes only if the engine is no longer active, so the engine has to have left that state
    // before it calls end.
    syncLowPowerRuleObserver();
}

void SessionExtras::syncLowPowerRuleObserver() {
    unsubscribe(lowPowerRuleToken_);
    if (!engine_.active() && options_.lowPowerStop && engine_.rules().hasEnabledRules())
        lowPowerRuleToken_ = subscribe({SessionEvent::LowPowerModeChanged});
}

// Arms one update at a time: each firing reports a change and arms the next, until a minute or
// less is left or the countdown isn't shown. The cancel keeps repeated calls from stacking timers.
void SessionExtras::refreshCountdown() {
    countdown_.cancel();
    auto general = engine_.rules().options();
    if (!options_.countdown || !general.showEnd || general.hideIcon || !engine_.until()) return;
    double left = std::chrono::duration<double>(*engine_.until() - engine_.scheduler().clock().wallNow()).count();
    auto delay = countdownDelay(left);
    if (!delay) return;
    countdown_.after(engine_.scheduler(), base::fromSeconds(*delay), [this] {
        engine_.changed();
        refreshCountdown();
    });
}

std::string SessionExtras::title(base::WallTime date) const {
    if (options_.countdown)
        return SessionPolicy::timeLeft(
            std::chrono::duration<double>(date - engine_.scheduler().clock().wallNow()).count());
    return clockText(options_.clock, date, locale_);
}

}  // namespace awake
