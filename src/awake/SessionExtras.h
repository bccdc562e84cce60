#pragma once
// The session policy at work: it refuses sessions while a forbidding condition holds, ends
// the running session when one sets in, follows lock, sleep, user switch and the low power
// mode while it needs to, re-arms the end timer after wake and keeps the tray's countdown
// fresh. Main thread only.
#include <optional>
#include <string>

#include "awake/PowerSnapshot.h"
#include "awake/SessionPolicy.h"
#include "base/Scheduler.h"
#include "platform/SessionEvents.h"

namespace awake {

class KeepAwake;

class SessionExtras {
public:
    // Reads the stored policy and installs the observers it asks for.
    // `locale` writes the "System" clock's times (absent: 24-hour).
    SessionExtras(KeepAwake& engine, platform::SessionEvents* events, const platform::LocaleClock* locale = nullptr);
    ~SessionExtras();
    SessionExtras(const SessionExtras&) = delete;
    SessionExtras& operator=(const SessionExtras&) = delete;

    const SessionPolicy& options() const { return options_; }
    // Saves and applies a new policy at once.
    void setOptions(SessionPolicy policy);

    std::optional<std::string> policyBlockReason(const PowerSourceSnapshot& snapshot) const;

    // Around every session (the engine only).
    void begin();
    void end();

    void refreshCountdown();
    void syncLowPowerRuleObserver();
    // When nothing blocks and no session runs, forgets the last refusal so the rules may
    // start a session again.
    void liftBlock();

    // The tray's text for a session ending at `date`.
    std::string title(base::WallTime date) const;
    // A time of day as the user's locale writes it ("Awake until 2:15 PM").
    std::string systemTime(base::WallTime at) const { return clockText("System", at, locale_); }

    bool isScreenLocked() const { return isScreenLocked_; }
    bool isUserSwitchedOut() const { return isUserSwitchedOut_; }
    bool isSleeping() const { return isSleeping_; }

    void handleScreenLockChanged(bool locked);
    void handleUserSwitchChanged(bool switchedOut);
    void handleSleepStateChanged(bool sleeping);
    void powerStateChanged();

private:
    void syncStateObservers();
    void applyChange(const SessionPolicy& old);
    platform::SessionEvents::Token subscribe(std::vector<platform::SessionEvent> events);
    void unsubscribe(platform::SessionEvents::Token& token);
    void dispatch(platform::SessionEvent event);

    KeepAwake& engine_;
    platform::SessionEvents* events_;
    const platform::LocaleClock* locale_;
    SessionPolicy options_;
    bool isScreenLocked_ = false;
    bool isUserSwitchedOut_ = false;
    bool isSleeping_ = false;
    base::ScheduledTask countdown_;
    platform::SessionEvents::Token powerStateToken_ = 0;
    platform::SessionEvents::Token lowPowerRuleToken_ = 0;
    platform::SessionEvents::Token lockToken_ = 0;
    platform::SessionEvents::Token sleepToken_ = 0;
    platform::SessionEvents::Token userSwitchToken_ = 0;
};

}  // namespace awake
