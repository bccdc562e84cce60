/*
 * Tests the session policy from its stored form to its effect on running sessions. The first tests
 * cover plain functions: reading and saving the record, and the texts for time left and clock
 * times. The fixture tests then set a policy, fire simulated system events and look at the engine,
 * the recorded rules calls and the listener counts. System state such as low power is set
 * separately from its event, so a test must change the state before it fires the event.
 */
#include <nlohmann/json.hpp>

#include "AwakeFixture.h"

namespace awake_tests {

using awake::SessionPolicy;
using platform::SessionEvent;

// Missing keys take their defaults and unknown keys are ignored, but one key of the wrong type
// rejects the whole record.
TEST(SessionPolicyRecord, ReadsKeyByKeyButFallsBackAsAWhole) {
    EXPECT_EQ(SessionPolicy::fromJson(nlohmann::json::object()), SessionPolicy{});
    SessionPolicy thirty;
    thirty.limit = 30;
    EXPECT_EQ(SessionPolicy::fromJson({{"limit", 30}, {"unknown", "x"}}), thirty);
    // A whole number stored as floating point is accepted as an integer; 30.5 below is not.
    EXPECT_EQ(SessionPolicy::fromJson({{"limit", 30.0}}), thirty);
    EXPECT_FALSE(SessionPolicy::fromJson({{"limit", "30"}}));
    EXPECT_FALSE(SessionPolicy::fromJson({{"limit", 30.5}}));
    EXPECT_FALSE(SessionPolicy::fromJson({{"acOnly", 1}}));

    base::Defaults defaults;
    // acOnly is valid here, yet it is dropped too: the text in limit makes load return plain
    // defaults instead of a half-read policy.
    defaults.setDocument("sessionPolicy", {{"limit", "30"}, {"acOnly", true}});
    EXPECT_EQ(SessionPolicy::load(defaults), SessionPolicy{});

    SessionPolicy custom;
    custom.endOnLock = true;
    custom.clock = "24 hour";
    custom.releaseDisplayAfter = 5;
    custom.save(defaults);
    // Keys that still have their default value are written as well, so the record has all ten.
    EXPECT_EQ(defaults.document("sessionPolicy")->size(), 10u);
    EXPECT_EQ(SessionPolicy::load(defaults), custom);
}

TEST(SessionPolicyRecord, TimeLeftAndCountdownDelays) {
    // Minutes are rounded up: 3541 s is just over 59 minutes, so it counts as 60 and shows "1h".
    // Zero minutes after an hour are left out, and negative or non-finite input shows "0m".
    for (auto [seconds, text] : std::initializer_list<std::pair<double, const char*>>{
             {30, "1m"}, {3540, "59m"}, {3541, "1h"}, {3601, "1h 1m"}, {5400, "1h 30m"}, {7200, "2h"},
             {0, "0m"}, {-4, "0m"}, {std::nan(""), "0m"}, {INFINITY, "0m"}}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(SessionPolicy::timeLeft(seconds), text);
    }
    // The delay runs to the next change of the shown minute plus 0.05 s, so the refresh lands just
    // after it: 125 s shows 3m until 120 s, which gives 5.05. Very short waits are lengthened:
    // 60.01 gives 0.15, not 0.06. From 60 s down the text stays at 1m, so no refresh is due.
    for (auto [left, delay] : std::initializer_list<std::pair<double, std::optional<double>>>{
             {125, 5.05}, {120, 60.05}, {61, 1.05}, {60.01, 0.15}, {60, std::nullopt}}) {
        SCOPED_TRACE(left);
        auto d = awake::countdownDelay(left);
        ASSERT_EQ(d.has_value(), delay.has_value());
        if (d) {
            EXPECT_NEAR(*d, *delay, 1e-9);
        }
    }
}

TEST(SessionPolicyRecord, ClockTexts) {
    // clockText writes local time, so the zone is fixed to make the expected texts the same on any
    // machine. tzset makes the new value take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    // The large number is a midnight in UTC; 14 hours and 15 minutes are added to it.
    base::WallTime quarterPastTwo{std::chrono::seconds(1767225600 + 14 * 3600 + 15 * 60)};
    EXPECT_EQ(awake::clockText("24 hour", quarterPastTwo), "14:15");
    EXPECT_EQ(awake::clockText("12 hour", quarterPastTwo), "2:15 PM");
    // An unknown clock name falls back to the 12 hour form.
    EXPECT_EQ(awake::clockText("anything", quarterPastTwo), "2:15 PM");
    // Five minutes past midnight must read 12:05, not 0:05.
    EXPECT_EQ(awake::clockText("12 hour", base::WallTime{std::chrono::seconds(1767225600 + 5 * 60)}), "12:05 AM");
}

TEST_F(AwakeTest, TheSystemClockWritesTimesAsTheLocaleDoes) {
    setenv("TZ", "UTC", 1);
    tzset();
    base::WallTime quarterPastTwo{std::chrono::seconds(1767225600 + 14 * 3600 + 15 * 60)};
    setPolicy([](auto& p) {
        p.clock = "System";
        // With the countdown on, the title would show the time left instead of the end time.
        p.countdown = false;
    });
    EXPECT_EQ(awake.extras.title(quarterPastTwo), "14:15");
    // The locale is asked again for each title, so the change shows without setting the policy
    // anew.
    desk.sim.localeClock.twelveHour = true;
    EXPECT_EQ(awake.extras.title(quarterPastTwo), "2:15 PM");
    EXPECT_EQ(awake.extras.systemTime(quarterPastTwo), "2:15 PM");
    setPolicy([](auto& p) { p.clock = "24 hour"; });
    EXPECT_EQ(awake.extras.title(quarterPastTwo), "14:15") << "a chosen clock wins over the locale";
}

TEST_F(AwakeTest, BatteryTextWinsOverLowPower) {
    setPolicy([](auto& p) {
        p.acOnly = true;
        p.lowPowerStop = true;
    });
    // Both conditions forbid a session now, and the battery text is the one reported. Once back on
    // mains, only low power remains.
    events().lowPower = true;
    sources().setBattery(80);
    EXPECT_EQ(awake.extras.policyBlockReason(engine().readPowerSnapshot()),
              "Energy settings prevent sessions while on battery.");
    sources().setMains();
    EXPECT_EQ(awake.extras.policyBlockReason(engine().readPowerSnapshot()),
              "Energy settings prevent sessions in Low Power Mode.");
}

// Each forbidding condition ends a running session (origin policy), refuses new ones with
// its text, and once it passes lets the rules try again.
TEST_F(AwakeTest, EachPolicyRuleEndsAndRefusesSessions) {
    struct Case {
        const char* name;
        std::function<void(SessionPolicy&)> option;
        // `in` brings the condition about and `out` ends it. Low power uses one event for both,
        // and the flag in the simulated events tells them apart.
        SessionEvent in, out;
        const char* text;
        bool setsText;  // the stops on lock, sleep and user switch set no text
    };
    for (auto& c : std::initializer_list<Case>{
             {"lock", [](auto& p) { p.endOnLock = true; }, SessionEvent::ScreenLocked, SessionEvent::ScreenUnlocked,
              "Power settings prevent sessions while the computer is locked.", false},
             {"user switch", [](auto& p) { p.endOnUserSwitch = true; }, SessionEvent::SessionResignedActive,
              SessionEvent::SessionBecameActive, "Power settings prevent sessions while another user is active.", false},
             {"sleep", [](auto& p) { p.endOnSleep = true; }, SessionEvent::WillSleep, SessionEvent::DidWake,
              "Power settings prevent sessions while the computer is sleeping.", false},
             {"low power", [](auto& p) { p.lowPowerStop = true; }, SessionEvent::LowPowerModeChanged,
              SessionEvent::LowPowerModeChanged, "Energy settings prevent sessions in Low Power Mode.", true},
         }) {
        SCOPED_TRACE(c.name);
        // Setting defaults first removes the option of the previous case, so each case tests one
        // condition alone.
        setPolicy([](auto& p) { p = SessionPolicy{}; });
        setPolicy(c.option);
        rules.general.sound = true;
        sounds().played.clear();
        rules.ended.clear();
        ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
        // Cleared so that the setsText check below sees only what the ending itself writes.
        engine().setLastBlockedReason(std::nullopt);

        if (c.in == SessionEvent::LowPowerModeChanged) events().lowPower = true;
        events().fire(c.in);
        EXPECT_FALSE(engine().active());
        EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::policy});
        // Pop belongs to the start and Glass to the end, so the policy ending sounds exactly once.
        EXPECT_EQ(sounds().played, (std::vector<std::string>{"Pop", "Glass"}));
        EXPECT_EQ(engine().lastBlockedReason().has_value(), c.setsText);
        EXPECT_FALSE(engine().start(60, awake::kManualSource));
        // A refused start sets the text in all four cases, including those where the ending set
        // none.
        EXPECT_EQ(engine().lastBlockedReason(), c.text);
        EXPECT_EQ(rules.problem, c.text);

        int evaluations = rules.evaluations;
        if (c.out == SessionEvent::LowPowerModeChanged) {
            events().lowPower = false;
            // Between sessions the low power mode is only followed for enabled rules.
            awake.extras.powerStateChanged();
        } else {
            events().fire(c.out);
        }
        EXPECT_EQ(rules.problem, "");
        EXPECT_FALSE(engine().lastBlockedReason());
        EXPECT_GT(rules.evaluations, evaluations);
        EXPECT_TRUE(engine().start(60, awake::kManualSource));
        engine().stop(KeepAwakeStopOrigin::user);
        expectNothingHeld();
    }
}

TEST_F(AwakeTest, WithTheOptionsOffLockAndSwitchChangeNothing) {
    EXPECT_EQ(events().listeners(SessionEvent::ScreenLocked), 0u);
    EXPECT_EQ(events().listeners(SessionEvent::SessionResignedActive), 0u);
    EXPECT_EQ(events().listeners(SessionEvent::WillSleep), 0u);
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // Sleep is followed during every session, for the end timer.
    EXPECT_EQ(events().listeners(SessionEvent::WillSleep), 1u);
    // The lock and user switch events have no listener. The sleep event has one, but with
    // endOnSleep off it does not end the session.
    events().fire(SessionEvent::ScreenLocked);
    events().fire(SessionEvent::SessionResignedActive);
    events().fire(SessionEvent::WillSleep);
    EXPECT_TRUE(engine().active());
    events().fire(SessionEvent::DidWake);
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_EQ(events().listeners(SessionEvent::WillSleep), 0u);
}

TEST_F(AwakeTest, AnObserverStaysUntilItsFlagClears) {
    setPolicy([](auto& p) { p.endOnLock = true; });
    events().fire(SessionEvent::ScreenLocked);
    setPolicy([](auto& p) { p.endOnLock = false; });
    // The screen is still locked when the option goes off. Dropping the unlock observer now would
    // leave the locked flag set with nothing to clear it.
    EXPECT_EQ(events().listeners(SessionEvent::ScreenUnlocked), 1u);
    events().fire(SessionEvent::ScreenUnlocked);
    EXPECT_FALSE(awake.extras.isScreenLocked());
    EXPECT_EQ(events().listeners(SessionEvent::ScreenUnlocked), 0u);
}

TEST_F(AwakeTest, WakeEndsOrRearmsTheTimedSession) {
    ASSERT_TRUE(engine().start(600, awake::kManualSource));
    events().fire(SessionEvent::WillSleep);
    // The deadline goes by wall time, so 590 s of sleep count and 10 of the 600 s are left. The
    // wake sets the timer for that rest.
    sleepFor(590);
    events().fire(SessionEvent::DidWake);
    EXPECT_EQ(rules.wakes, 1);
    EXPECT_TRUE(engine().active());
    advance(10.01);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::finished});

    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    events().fire(SessionEvent::WillSleep);
    // The 60 s ran out during the sleep, so the wake itself ends the session, as finished and not
    // as a policy stop.
    sleepFor(120);
    events().fire(SessionEvent::DidWake);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.ended.back(), KeepAwakeStopOrigin::finished);
    expectNothingHeld();
}

TEST_F(AwakeTest, PolicyChangesApplyAtOnce) {
    sources().setBattery(80);
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // No power event is fired: the policy change alone checks the running session again.
    setPolicy([](auto& p) { p.acOnly = true; });
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.problem, "Energy settings prevent sessions while on battery.");
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::policy});
    EXPECT_EQ(awake::SessionPolicy::load(desk.defaults).acOnly, true);

    // A new limit does not move a capped session's deadline.
    sources().setMains();
    setPolicy([](auto& p) {
        p.cap = true;
        // The limit is in minutes, so the untimed session is capped at 600 s.
        p.limit = 10;
    });
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    auto until = engine().until();
    int cleared = rules.overrideCleared;
    // The deadline was fixed at the start. The change still clears the rules' override once, and
    // the session ends after the original 600 s.
    setPolicy([](auto& p) { p.limit = 120; });
    EXPECT_EQ(engine().until(), until);
    EXPECT_EQ(rules.overrideCleared, cleared + 1);
    advance(600.01);
    EXPECT_FALSE(engine().active());
}

TEST_F(AwakeTest, CountdownRefreshesTheTrayAtEachMinute) {
    rules.general.showEnd = true;
    setPolicy([](auto& p) { p.countdown = true; });
    int changes = 0;
    engine().onChange = [&] { ++changes; };
    ASSERT_TRUE(engine().start(125, awake::kManualSource));
    EXPECT_EQ(awake.extras.title(*engine().until()), "3m");
    // The start reports changes of its own, which must not be counted as countdown refreshes.
    changes = 0;
    // The first refresh is due after 5.05 s, so 5.06 s is just enough.
    advance(5.06);  // 119.94 s left: the countdown now shows 2m
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(awake.extras.title(*engine().until()), "2m");
    advance(60);  // 59.94 s left: shows 1m, and no refresh after that
    EXPECT_EQ(changes, 2);
    advance(59);
    EXPECT_EQ(changes, 2);

    // Hidden icon: no refresh at all.
    rules.general.hideIcon = true;
    ASSERT_TRUE(engine().start(3600, awake::kManualSource));
    changes = 0;
    // With the icon shown, a refresh would be due after 60.05 s.
    advance(120);
    EXPECT_EQ(changes, 0);
}

TEST_F(AwakeTest, LowPowerIsFollowedBetweenSessionsOnlyForEnabledRules) {
    struct Rules : RecordingRules {
        bool hasEnabledRules() const override { return true; }
    } enabled;
    // The runtime is handed a pointer to a local object, so the fixture's rules are connected
    // again before the test ends.
    awake.connectRules(&enabled);
    setPolicy([](auto& p) { p.lowPowerStop = true; });
    EXPECT_EQ(events().listeners(SessionEvent::LowPowerModeChanged), 1u);
    events().lowPower = true;
    // No event has been fired yet; the start reads the low power state itself.
    EXPECT_FALSE(engine().start(std::nullopt, awake::kManualSource));
    EXPECT_EQ(enabled.problem, "Energy settings prevent sessions in Low Power Mode.");
    events().lowPower = false;
    events().fire(SessionEvent::LowPowerModeChanged);
    EXPECT_EQ(enabled.problem, "");
    EXPECT_EQ(enabled.evaluations, 2);  // once for the option change, once now

    awake.connectRules(&rules);
    // The observer's need depends on the connected rules, so it is worked out again after the
    // swap. The fixture's rules have none enabled and the listener goes.
    awake.extras.syncLowPowerRuleObserver();
    EXPECT_EQ(events().listeners(SessionEvent::LowPowerModeChanged), 0u);
}

}  // namespace awake_tests
