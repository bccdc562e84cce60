/*
 * Tests how power readings and saved records decide whether a session may run. Raw battery
 * readings become a snapshot, the snapshot is compared with the cutoff, and the engine refuses or
 * ends sessions by the result. The restore tests follow a session record from its writing through
 * quit to the next launch, which is played by a second runtime on the same simulated devices and
 * defaults. The scheduler's clock is shared as well, so time that passes between the two runtimes
 * shortens the restored session.
 */
#include <nlohmann/json.hpp>

#include "AwakeFixture.h"
#include "awake/PowerSnapshot.h"
#include "awake/SavedSession.h"

namespace awake_tests {

TEST(PowerSnapshot, KeepsOnlyInternalBatteriesWhoseChargeIsKnown) {
    // A charge of 0 is known and stays, while an unknown charge is dropped even if the battery is
    // charging. The order of the input is kept.
    auto kept = awake::internalBatteries({{.internal = true, .percent = 80},
                                          {.internal = true, .percent = 50, .charging = true},
                                          {.internal = true, .percent = std::nullopt, .charging = true},
                                          {.internal = false, .percent = 10},
                                          {.internal = true, .percent = 0}});
    EXPECT_EQ(kept, (std::vector<awake::InternalBattery>{{80, false}, {50, true}, {0, false}}));
}

TEST(PowerSnapshot, NoInformationCountsAsMains) {
    platform::sim::SimPowerSources sources;
    // No reading at all counts as mains, so a machine that reports nothing is not treated as
    // running on battery.
    sources.reading.reset();
    auto s = awake::readPowerSnapshot(&sources);
    EXPECT_TRUE(s.onAC);
    EXPECT_FALSE(s.onBattery);
    EXPECT_TRUE(s.batteries.empty());

    // A reading that exists but names no source sets neither flag, so onAC cannot be taken as the
    // opposite of onBattery.
    sources.reading = platform::PowerReading{std::nullopt, {}};
    s = awake::readPowerSnapshot(&sources);
    EXPECT_FALSE(s.onAC);
    EXPECT_FALSE(s.onBattery);

    sources.setBattery(50);
    s = awake::readPowerSnapshot(&sources);
    EXPECT_TRUE(s.onBattery);
    EXPECT_FALSE(s.onAC);
    EXPECT_EQ(s.batteries.size(), 1u);
}

TEST(PowerSnapshot, CutoffComparesExactly) {
    struct Case {
        bool onBattery;
        std::vector<awake::InternalBattery> batteries;
        int cutoff;
        std::optional<std::string> reason;
    };
    const std::string ten = "Battery is below the 10% cutoff.";
    // The charge must be strictly below the cutoff: 9 is refused at 10, while 10 passes. One low
    // battery among several is enough, and charging does not excuse it. On mains or without
    // batteries there is no reason, and a cutoff of 0 never applies because no charge in the table
    // is below it.
    for (auto& c : std::initializer_list<Case>{
             {true, {{9}}, 10, ten},
             {true, {{10}}, 10, std::nullopt},
             {true, {{10, true}, {9, true}}, 10, ten},
             {true, {{90}, {5}}, 10, ten},
             {true, {}, 10, std::nullopt},
             {false, {{1}}, 10, std::nullopt},
             {true, {{0}}, 0, std::nullopt},
             {true, {{49}}, 50, "Battery is below the 50% cutoff."},
         }) {
        SCOPED_TRACE(c.cutoff);
        awake::PowerSourceSnapshot s{c.onBattery, !c.onBattery, c.batteries};
        EXPECT_EQ(awake::batteryCutoffReason(s, c.cutoff), c.reason);
    }
}

TEST_F(AwakeTest, SessionRefusedBelowTheCutoffAndEndedWhenTheBatteryDrops) {
    // No policy is set here, so the default cutoff of 10% applies.
    sources().setBattery(8);
    EXPECT_FALSE(engine().start(std::nullopt, awake::kManualSource));
    EXPECT_EQ(engine().lastBlockedReason(), "Battery is below the 10% cutoff.");
    EXPECT_EQ(rules.problem, "Battery is below the 10% cutoff.");
    EXPECT_TRUE(power().held().empty());

    sources().setBattery(60);
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // A successful start clears the reason left by the refused one, for the engine and for the
    // rules.
    EXPECT_FALSE(engine().lastBlockedReason());
    EXPECT_EQ(rules.problem, "");
    EXPECT_EQ(sources().watcherCount(), 1u);

    // 12% is lower than before but still above the cutoff, so the change notification alone ends
    // nothing.
    sources().setBattery(12);
    sources().changed();
    EXPECT_TRUE(engine().active());
    sources().setBattery(9);
    sources().changed();
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(engine().lastBlockedReason(), "Battery is below the 10% cutoff.");
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::policy});
    // A policy ending also deletes the record of a manual session, so it will not come back at the
    // next launch.
    EXPECT_FALSE(hasSavedSession());
    expectNothingHeld();
}

TEST_F(AwakeTest, PolicyMessageWinsOverTheCutoffAndUnpluggingEndsTheSession) {
    setPolicy([](auto& p) { p.acOnly = true; });
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // 3% on battery breaks both the acOnly option and the cutoff; the policy text is the one
    // shown, at the ending and at the refusal.
    sources().setBattery(3);
    sources().changed();
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(engine().lastBlockedReason(), "Energy settings prevent sessions while on battery.");
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    EXPECT_EQ(engine().lastBlockedReason(), "Energy settings prevent sessions while on battery.");
}

TEST(RestorePlan, DecidesFromTheRecordAlone) {
    const base::WallTime now{std::chrono::seconds(1'800'000'000)};
    // The same moment as `now`, as plain seconds, so the records can place their deadlines
    // relative to it.
    const double t = 1'800'000'000;
    auto record = [](const nlohmann::json& j) { return std::optional(j.dump()); };
    struct Case {
        const char* name;
        std::optional<std::string> saved;
        bool atLaunch;
        // The values are, in order: whether to start, the seconds left (none for an untimed
        // session), the source, and whether to delete the record.
        awake::RestorePlan plan;
    };
    // A timed record needs more than 5 s left: 5.5 s is restored, exactly 5 s is not. A record
    // that is too late, or timed without a deadline, is deleted and starts nothing, even with
    // at-launch on. One that cannot be read or lacks its source counts as no record: at-launch
    // alone decides, and it is not marked for deletion.
    for (auto& c : std::initializer_list<Case>{
             {"none, at launch off", std::nullopt, false, {false, std::nullopt, "Manual session", false}},
             {"none, at launch on", std::nullopt, true, {true, std::nullopt, "Manual session", false}},
             {"untimed link", record({{"indefinite", true}, {"source", "URL link"}}), false,
              {true, std::nullopt, "URL link", false}},
             {"600 s ahead", record({{"indefinite", false}, {"untilEpoch", t + 600}, {"source", "AppleScript"}}), false,
              {true, 600.0, "AppleScript", false}},
             {"5.5 s ahead", record({{"indefinite", false}, {"untilEpoch", t + 5.5}, {"source", "Manual session"}}),
              false, {true, 5.5, "Manual session", false}},
             {"5 s ahead", record({{"indefinite", false}, {"untilEpoch", t + 5}, {"source", "URL link"}}), true,
              {false, std::nullopt, "Manual session", true}},
             {"past", record({{"indefinite", false}, {"untilEpoch", t - 100}, {"source", "URL link"}}), true,
              {false, std::nullopt, "Manual session", true}},
             {"timed without deadline", record({{"indefinite", false}, {"source", "URL link"}}), false,
              {false, std::nullopt, "Manual session", true}},
             {"not JSON", std::string("{nope"), true, {true, std::nullopt, "Manual session", false}},
             {"without source", record({{"indefinite", true}}), false, {false, std::nullopt, "Manual session", false}},
             {"mistyped", record({{"indefinite", "yes"}, {"source", "x"}}), true,
              {true, std::nullopt, "Manual session", false}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(awake::restorePlan(c.saved, c.atLaunch, now), c.plan);
    }
}

TEST_F(AwakeTest, ManualSessionSurvivesQuitAndRelaunch) {
    rules.general.sound = true;
    ASSERT_TRUE(engine().start(600, "URL link"));
    advance(100);
    awake.stopLoadWatch();
    // Quitting releases the assertions but keeps the record, unlike a stop by the user.
    awake.endForQuit();
    expectNothingHeld();
    EXPECT_TRUE(hasSavedSession());

    // The next launch, on the same defaults, a little later.
    advance(50);
    {
        // Declared before the runtime, so it is destroyed after it and the connected pointer stays
        // valid.
        RecordingRules rules2;
        awake::AwakeRuntime relaunched(needs(), settings);
        relaunched.connectRules(&rules2);
        relaunched.keepAwake.restoreSessionOnLaunch(desk.defaults);
        ASSERT_TRUE(relaunched.keepAwake.active());
        EXPECT_EQ(relaunched.keepAwake.source(), "URL link");
        // 100 s ran before the quit and 50 s after it, so 450 of the 600 s are left.
        EXPECT_NEAR(*relaunched.keepAwake.length(), 450, 1e-6);
        EXPECT_EQ(power().held().size(), 1u);
        advance(450.01);
        EXPECT_FALSE(relaunched.keepAwake.active());
        // Running out deletes the record, so the session is not restored a second time.
        EXPECT_FALSE(hasSavedSession());
    }
    expectNothingHeld();
}

TEST_F(AwakeTest, DeadlinesFarAheadNeitherEndAtOnceNorOverflow) {
    const double year = 365.25 * 86400;
    // 400 years is more than a signed 64-bit count of nanoseconds can hold, about 292 years, and
    // 1e300 is far beyond any clock. A plain conversion would overflow and could put the deadline
    // in the past.
    for (double ahead : {400.0 * 86400, 400 * year, 1e300}) {
        SCOPED_TRACE(ahead);
        double now = base::seconds(desk.scheduler.clock().wallNow().time_since_epoch());
        desk.defaults.set(awake::kSavedSessionKey,
                          nlohmann::json{{"indefinite", false}, {"untilEpoch", now + ahead}, {"source", "URL link"}}.dump());
        awake::AwakeRuntime relaunched(needs(), settings);
        relaunched.keepAwake.restoreSessionOnLaunch(desk.defaults);
        ASSERT_TRUE(relaunched.keepAwake.active());
        // 30 days is still well short of the nearest deadline, 400 days ahead.
        advance(30 * 86400);
        EXPECT_TRUE(relaunched.keepAwake.active());
        relaunched.keepAwake.stop(awake::KeepAwakeStopOrigin::user);
    }
}

TEST_F(AwakeTest, WhatIsRestoredAfterEachKindOfEnding) {
    // The user stopped it: nothing comes back.
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // A stop by the user deletes the record, so the runtime below finds nothing and at-launch is
    // off.
    engine().stop(KeepAwakeStopOrigin::user);
    {
        awake::AwakeRuntime next(needs(), settings);
        next.keepAwake.restoreSessionOnLaunch(desk.defaults);
        EXPECT_FALSE(next.keepAwake.active());
    }
    // An automatic session never writes a record.
    ASSERT_TRUE(engine().start(std::nullopt, awake::kRuleSource));
    EXPECT_FALSE(hasSavedSession());
    // At-launch on with no record: an untimed manual session and a new record.
    desk.defaults.setBoolean("keepAwakeAtLaunch", true);
    {
        awake::AwakeRuntime next(needs(), settings);
        next.keepAwake.restoreSessionOnLaunch(desk.defaults);
        EXPECT_TRUE(next.keepAwake.active());
        EXPECT_EQ(next.keepAwake.source(), "Manual session");
        EXPECT_FALSE(next.keepAwake.length());
        EXPECT_TRUE(hasSavedSession());
    }
    // A restore refused by the battery leaves the record for the next launch.
    sources().setBattery(2);
    {
        awake::AwakeRuntime next(needs(), settings);
        next.keepAwake.restoreSessionOnLaunch(desk.defaults);
        EXPECT_FALSE(next.keepAwake.active());
        EXPECT_TRUE(hasSavedSession());
    }
}

TEST_F(AwakeTest, ExpiredRecordIsDeletedEvenWithAtLaunchOn) {
    desk.defaults.setBoolean("keepAwakeAtLaunch", true);
    double now = awake::epochSeconds(desk.scheduler.clock().wallNow());
    // 3 s ahead is within the 5 s that count as expired. The late record wins over at-launch, so
    // no untimed session takes its place.
    desk.defaults.setDocument(awake::kSavedSessionKey,
                              {{"indefinite", false}, {"untilEpoch", now + 3}, {"source", "Manual session"}});
    engine().restoreSessionOnLaunch(desk.defaults);
    EXPECT_FALSE(engine().active());
    EXPECT_FALSE(hasSavedSession());
    // A record written as data (JSON bytes) reads the same.
    std::string text = R"({"indefinite":true,"source":"AppleScript"})";
    desk.defaults.setData(awake::kSavedSessionKey, std::vector<std::uint8_t>(text.begin(), text.end()));
    engine().restoreSessionOnLaunch(desk.defaults);
    EXPECT_TRUE(engine().active());
    // At-launch is still on, so a session would start even if the bytes were not understood, but
    // as "Manual session". The source shows that the record was read.
    EXPECT_EQ(engine().source(), "AppleScript");
}

}  // namespace awake_tests
