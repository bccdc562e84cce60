/*
 * Checks the Keep Awake engine through the life of a session: started, refused, replaced,
 * refreshed and ended. A test sets options and simulated failures, calls the engine, then compares
 * its state with the assertions held, the saved record, the sounds played and the notes in the
 * rules. The origin given to stop() decides much of this, such as whether the record is deleted
 * and whether an end sound plays. Most tests call the engine directly; the last two go through the
 * runtime's actions.
 */
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "AwakeFixture.h"
#include "base/Log.h"

namespace awake_tests {

using awake::KeepAwake;
using Session = KeepAwake::Session;

TEST_F(AwakeTest, TimedSessionEndsOnTimeAndReleasesEveryAssertion) {
    desk.defaults.setBoolean("keepDisplayAwake", true);
    rules.general.preventDiskIdle = true;
    rules.general.sound = true;

    ASSERT_TRUE(engine().start(3600, awake::kManualSource));
    // Each assertion has its own source: the system one comes with the session, the display one
    // from the stored setting and the disk one from the rules' options.
    EXPECT_EQ(engine().held(), (std::set<std::string>{"system", "display", "disk"}));
    EXPECT_EQ(power().held().size(), 3u);
    EXPECT_TRUE(power().holds(AssertionKind::SystemSleep));
    EXPECT_EQ(power().held().begin()->second.name, "Brisklet keep awake (system)");
    ASSERT_TRUE(engine().until());
    EXPECT_EQ(*engine().until(), desk.scheduler.clock().wallNow() + std::chrono::hours(1));
    EXPECT_TRUE(hasSavedSession());

    // Checked just before and just after the end: 3599.9 s is still inside the hour, 3600.1 s is
    // past it.
    advance(3599.9);
    EXPECT_TRUE(engine().active());
    advance(0.2);
    EXPECT_FALSE(engine().active());
    expectNothingHeld();
    EXPECT_FALSE(engine().until());
    EXPECT_FALSE(hasSavedSession());
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::finished});
    EXPECT_EQ(sounds().played, (std::vector<std::string>{"Pop", "Glass"}));
}

// The request of 10 ms is stretched: the session still runs at 40 ms and has ended at 51 ms, so
// the floor lies between the two.
TEST_F(AwakeTest, ShortestTimerFiresAfterItsFloor) {
    ASSERT_TRUE(engine().start(0.01, awake::kManualSource));
    advance(0.04);
    EXPECT_TRUE(engine().active());
    advance(0.011);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::finished});
}

TEST_F(AwakeTest, RefusedStartsLeaveTheRunningSessionAlone) {
    ASSERT_TRUE(engine().start(600, awake::kManualSource));
    auto id = engine().sessionID();
    auto until = engine().until();
    // NaN compares false with every number, so a plain "not above zero" test written the wrong way
    // round would let it through. Infinity is refused with the same text; an open end is asked for
    // with no seconds at all.
    for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(engine().start(bad, awake::kManualSource));
        EXPECT_EQ(engine().lastBlockedReason(), "Session duration must be greater than zero.");
        EXPECT_EQ(rules.problem, "Session duration must be greater than zero.");
    }
    // A battery under the cutoff refuses too.
    sources().setBattery(5);
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    EXPECT_EQ(engine().lastBlockedReason(), "Battery is below the 10% cutoff.");
    // And so does a system that will not hold the system assertion.
    sources().setMains();
    power().refuse.insert(AssertionKind::SystemSleep);
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    EXPECT_EQ(engine().lastBlockedReason(), "Linux could not take a keep-awake inhibitor lock.");
    power().refuse.clear();

    EXPECT_TRUE(engine().active());
    // A refused start must leave no trace: same id, same end, still one assertion. The first timer
    // also goes on, and ends the session 600 s after it began.
    EXPECT_EQ(engine().sessionID(), id);
    EXPECT_EQ(engine().until(), until);
    EXPECT_EQ(power().held().size(), 1u);
    advance(600.1);
    EXPECT_FALSE(engine().active());
    EXPECT_TRUE(power().held().empty());
}

TEST_F(AwakeTest, UntimedStartIsValidAndAbsentSecondsNeverRefused) {
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    EXPECT_FALSE(engine().until());
    EXPECT_FALSE(engine().length());
    EXPECT_FALSE(engine().sessionCapped());
    EXPECT_EQ(engine().session(), Session::indefinite);
    EXPECT_FALSE(engine().isCustom());
    // 100000 s are more than a day, and no hidden limit has ended the session by then.
    advance(100000);
    EXPECT_TRUE(engine().active());
}

TEST_F(AwakeTest, CapMakesUntimedSessionsTimedInEveryRespect) {
    struct Case {
        int limit;
        double seconds;
    };
    // The limit is in minutes and is kept between 5 and 720: 3 becomes 5 minutes or 300 s, 60
    // stays as it is, and 1000 becomes 12 hours or 43200 s.
    for (auto [limit, seconds] : {Case{3, 300}, Case{60, 3600}, Case{1000, 43200}}) {
        SCOPED_TRACE(limit);
        setPolicy([&](auto& p) {
            p.cap = true;
            p.limit = limit;
        });
        ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
        EXPECT_EQ(engine().length(), seconds);
        EXPECT_TRUE(engine().sessionCapped());
        // The record has to hold the end as well. If it still said "indefinite", the cap would be
        // lost for whoever reads it back.
        auto saved = awake::SavedSession::fromJson(*desk.defaults.document(awake::kSavedSessionKey));
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->indefinite);
        EXPECT_TRUE(saved->untilEpoch);
        advance(seconds + 0.01);
        EXPECT_FALSE(engine().active());
    }
}

TEST_F(AwakeTest, ReplacingASessionIsSilentAndKeepsTheRecord) {
    rules.general.sound = true;
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // A copy of the whole record, to prove below that the automatic session did not touch it.
    auto manualRecord = desk.defaults.document(awake::kSavedSessionKey);
    auto firstID = engine().sessionID();

    ASSERT_TRUE(engine().start(120, awake::kRuleSource));
    EXPECT_NE(engine().sessionID(), firstID);
    EXPECT_EQ(engine().source(), awake::kRuleSource);
    EXPECT_TRUE(rules.ended.empty());
    // Two start sounds and no end sound: a replacement is not an ending, and for the same reason
    // the rules hear nothing.
    EXPECT_EQ(sounds().played, (std::vector<std::string>{"Pop", "Pop"}));
    // An automatic session writes no record and leaves the manual one.
    EXPECT_EQ(desk.defaults.document(awake::kSavedSessionKey), manualRecord);
    EXPECT_EQ(power().held().size(), 1u);

    // A start by link is not automatic, so it does overwrite the record, source included.
    ASSERT_TRUE(engine().start(60, "URL link"));
    auto record = awake::SavedSession::fromJson(*desk.defaults.document(awake::kSavedSessionKey));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->source, "URL link");
}

TEST_F(AwakeTest, StopWithoutSessionStillDeletesTheRecordExceptWhenReplaced) {
    // Written by hand with no session running, like a record left by an earlier run. Stopping as
    // "replaced" must keep it, while a stop by the user deletes it.
    desk.defaults.setDocument(awake::kSavedSessionKey, {{"indefinite", true}, {"source", "Manual session"}});
    engine().stop(KeepAwakeStopOrigin::replaced);
    EXPECT_TRUE(hasSavedSession());
    EXPECT_TRUE(rules.ended.empty());
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_FALSE(hasSavedSession());
    EXPECT_TRUE(rules.ended.empty());  // nothing ran, so nobody is told
}

TEST_F(AwakeTest, AfterTheQuitStopEveryStartIsRefusedAndTheRecordStays) {
    rules.general.sound = true;
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // A marker text: if a refused start after the quit reported anything, it would be overwritten.
    rules.problem = "before";
    engine().stop(KeepAwakeStopOrigin::terminating);
    EXPECT_TRUE(engine().isTerminating());
    EXPECT_TRUE(hasSavedSession());
    EXPECT_EQ(sounds().played, std::vector<std::string>{"Pop"});
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::terminating});
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    // Zero seconds would normally be answered with a reason. Here there is none, so the check for
    // quitting comes before the check of the length.
    EXPECT_FALSE(engine().start(0, awake::kManualSource));
    EXPECT_EQ(rules.problem, "before");
    EXPECT_FALSE(engine().lastBlockedReason());
    expectNothingHeld();
}

TEST_F(AwakeTest, PresetsAndCustomSessions) {
    struct Case {
        std::optional<double> seconds;
        std::string source;
        Session session;
        bool custom;
    };
    // session() goes by the length alone, so an hour started by a link is still "one". isCustom()
    // is true when the length fits no preset or the source is not the manual one. 5400 s fit none
    // and read as "indefinite", which isCustom() tells apart from a true open end. Each start
    // replaces the session of the case before.
    for (auto& c : std::initializer_list<Case>{
             {3600, "Manual session", Session::one, false},
             {7200, "Manual session", Session::two, false},
             {28800, "Manual session", Session::eight, false},
             {5400, "Manual session", Session::indefinite, true},
             {std::nullopt, "Manual session", Session::indefinite, false},
             {3600, "URL link", Session::one, true},
             {std::nullopt, "Automatic rule", Session::indefinite, true},
         }) {
        SCOPED_TRACE(c.seconds.value_or(-1));
        ASSERT_TRUE(engine().start(c.seconds, c.source));
        EXPECT_EQ(engine().session(), c.session);
        EXPECT_EQ(engine().isCustom(), c.custom);
    }
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_EQ(engine().session(), Session::off);
    EXPECT_FALSE(engine().isCustom());

    EXPECT_EQ(KeepAwake::sessionFromRaw(4), Session::four);
    EXPECT_EQ(KeepAwake::sessionFromRaw(-1), Session::indefinite);
    // A number without a preset gives nothing, rather than the nearest one.
    EXPECT_FALSE(KeepAwake::sessionFromRaw(3));
    ASSERT_TRUE(engine().startPreset(Session::two));
    EXPECT_EQ(engine().length(), 7200);
    // The "off" preset is a stop and ends the running session.
    engine().startPreset(Session::off);
    EXPECT_FALSE(engine().active());
}

TEST_F(AwakeTest, TogglingTheDisplayNeverLeavesTheSystemUnheld) {
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    EXPECT_EQ(engine().held(), std::set<std::string>{"system"});
    // Drops the entry made by the start, so the journal holds the steps of the toggle alone.
    power().journal.clear();
    int changes = 0;
    engine().onChange = [&] { ++changes; };

    engine().toggleDisplay();
    EXPECT_TRUE(engine().keepDisplay());
    EXPECT_EQ(engine().held(), (std::set<std::string>{"system", "display"}));
    // The new set is held before the old one goes.
    EXPECT_EQ(power().journal, (std::vector<std::string>{"+system", "+display", "-system"}));
    // The whole exchange is reported as a single change, however many assertions move.
    EXPECT_EQ(changes, 1);

    engine().toggleDisplay();
    EXPECT_FALSE(engine().keepDisplay());
    EXPECT_EQ(engine().held(), std::set<std::string>{"system"});
    EXPECT_EQ(power().held().size(), 1u);

    // Without a session only the setting flips.
    engine().stop(KeepAwakeStopOrigin::user);
    engine().toggleDisplay();
    EXPECT_TRUE(engine().keepDisplay());
    EXPECT_TRUE(power().held().empty());
}

TEST_F(AwakeTest, DisplayAndDiskFailuresAreLoggedAndTheSessionRunsWithout) {
    std::vector<std::string> lines;
    base::setLogSink([&](const std::string& l) { lines.push_back(l); });
    desk.defaults.setBoolean("keepDisplayAwake", true);
    // Just the display is refused. The session may go on without it, as the system assertion is
    // the one that was granted.
    power().refuse.insert(AssertionKind::DisplaySleep);
    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    // Taken out before any check can leave the test, because the sink refers to the local list.
    base::setLogSink(nullptr);
    EXPECT_EQ(engine().held(), std::set<std::string>{"system"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("inhibitor lock failed (display): -1"), std::string::npos) << lines[0];
}

TEST_F(AwakeTest, WithoutTheSystemHoldTheDisplayIsStillKeptAwake) {
    // No system bus: logind refuses, the X server still holds the display.
    desk.defaults.setBoolean("keepDisplayAwake", true);
    power().refuse.insert(AssertionKind::SystemSleep);
    ASSERT_TRUE(engine().start(60, awake::kManualSource)) << engine().lastBlockedReason().value_or("");
    EXPECT_EQ(engine().held(), std::set<std::string>{"display"});
    EXPECT_TRUE(power().holds(AssertionKind::DisplaySleep));
    // The system assertion is still refused, yet the session goes on because the display can be
    // held again. With nothing left to hold, a refresh ends the session, as
    // RefreshThatLosesTheSystemAssertionEndsTheSession shows.
    engine().refreshAssertions();
    EXPECT_TRUE(engine().active());
    // With nothing held at all the session is refused as before.
    engine().stop(KeepAwakeStopOrigin::user);
    power().refuse.insert(AssertionKind::DisplaySleep);
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    power().refuse.clear();
    expectNothingHeld();
}

TEST_F(AwakeTest, AnAssertionTheSystemCannotHoldIsNotAskedFor) {
    std::vector<std::string> lines;
    base::setLogSink([&](const std::string& l) { lines.push_back(l); });
    // Unsupported differs from refused: the engine knows beforehand that asking is no use, so it
    // does not ask and writes no log line. A refusal is found out by asking and is logged.
    power().unsupportedKinds[AssertionKind::DiskIdle] = "No disk sleep here.";
    rules.general.preventDiskIdle = true;
    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    base::setLogSink(nullptr);
    EXPECT_EQ(engine().held(), std::set<std::string>{"system"});
    EXPECT_FALSE(power().holds(AssertionKind::DiskIdle));
    // The first line is read just when the check fails, and then there is one.
    EXPECT_TRUE(lines.empty()) << lines[0];
    EXPECT_EQ(engine().unsupported(AssertionKind::DiskIdle), "No disk sleep here.");
}

TEST_F(AwakeTest, RefreshThatLosesTheSystemAssertionEndsTheSession) {
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    // The session already holds its assertion, so the refusal bites when the refresh takes it
    // anew. No other kind was held to fall back on.
    power().refuse.insert(AssertionKind::SystemSleep);
    engine().refreshAssertions();
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(engine().lastBlockedReason(), "Linux could not renew the keep-awake inhibitor lock.");
    // The origin is "policy", not "user" or "finished", and the reason speaks of renewing where a
    // failed start speaks of taking.
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::policy});
    power().refuse.clear();
    expectNothingHeld();
}

TEST_F(AwakeTest, AutomaticSessionsReleaseTheDisplayWhenTheUserIsAlreadyIdle) {
    desk.defaults.setBoolean("keepDisplayAwake", true);
    setPolicy([](auto& p) { p.releaseDisplayAfter = 5; });
    // The release is set in minutes: 5 minutes are 300 s, so 301 s of idleness are already past it
    // when the session starts.
    rules.idleSeconds = 301;
    ASSERT_TRUE(engine().start(std::nullopt, awake::kRuleSource));
    EXPECT_EQ(engine().held(), std::set<std::string>{"system"});
    // A manual session keeps the display whatever the idle time.
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    EXPECT_EQ(engine().held(), (std::set<std::string>{"system", "display"}));
}

TEST_F(AwakeTest, SoundsFallBackToTheSystemSoundsAndReplaceEachOther) {
    rules.general.sound = true;
    rules.general.startSound = "/sounds/start.aiff";
    // This file is not among the loadable ones, so the end falls back to the system sound "Glass".
    rules.general.endSound = "/missing.aiff";
    sounds().loadableFiles.insert("/sounds/start.aiff");
    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_EQ(sounds().played, (std::vector<std::string>{"/sounds/start.aiff", "Glass"}));
    // The end sound stopped the start sound that still played.
    EXPECT_EQ(sounds().stopped, std::vector<std::string>{"/sounds/start.aiff"});

    // No system sound either: nothing plays, nothing breaks.
    sounds().systemSounds.clear();
    rules.general.startSound.clear();
    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    EXPECT_EQ(sounds().played.size(), 2u);

    // Sounds off: silence.
    rules.general.sound = false;
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_EQ(sounds().played.size(), 2u);
}

TEST_F(AwakeTest, AFinishedSoundIsForgotten) {
    rules.general.sound = true;
    ASSERT_TRUE(engine().start(60, awake::kManualSource));
    sounds().finish(sounds().playedIds.back());
    // The news that the sound ended reaches the engine through the scheduler, so it has to run
    // before the stop. Otherwise the engine would still try to stop a sound that is over.
    desk.scheduler.runPending();
    engine().stop(KeepAwakeStopOrigin::user);
    EXPECT_TRUE(sounds().stopped.empty());
}

TEST_F(AwakeTest, Toggle) {
    engine().toggle();
    EXPECT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), "Manual session");
    engine().toggle();
    EXPECT_FALSE(engine().active());
}

// The menus' presets run the catalogue's actions by id: each lands on its own session, and
// without those actions in the catalogue a preset changes nothing.
TEST_F(AwakeTest, PresetsRunTheCatalogueActions) {
    struct Case {
        Session preset;
        bool active;
        std::optional<double> length;
    };
    // The sessions are not stopped in between: each preset replaces the one before, and "off" ends
    // the open session of the third case.
    for (auto& c : std::initializer_list<Case>{{Session::one, true, 3600.0},
                                               {Session::eight, true, 8 * 3600.0},
                                               {Session::indefinite, true, std::nullopt},
                                               {Session::off, false, std::nullopt}}) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        awake.runPreset(c.preset);
        EXPECT_EQ(engine().active(), c.active);
        if (!c.active) continue;
        EXPECT_EQ(engine().length(), c.length);
        EXPECT_EQ(engine().session(), c.preset);
        EXPECT_EQ(engine().source(), awake::kManualSource);
    }

    // The runtime registered its actions under its own address. Without them runPreset() finds
    // nothing to run, and no session starts.
    settings.catalogue.removeOwnedBy(&awake);
    awake.runPreset(Session::two);
    EXPECT_FALSE(engine().active());
}

// "Until a time" starts through "awake.start" with its end: the session lasts until then on the
// engine's clock; an end already passed, more than a week ahead or not a time starts nothing.
TEST_F(AwakeTest, AStartWithAnEndLastsUntilThatEnd) {
    // No time is advanced in this test, so this moment stays "now" for all cases.
    auto now = desk.scheduler.manualClock().wallNow();
    struct Case {
        std::map<std::string, std::string> args;
        std::optional<double> length;  // none: no session
    };
    // The limit of a week is inclusive: 7 * 86400 = 604800 s starts a session and one second more
    // does not. Fractions survive, as 1500 ms gives 1.5 s. The last text has twenty digits, more
    // than a 64-bit number can hold, and must be refused rather than wrap around to a valid time.
    for (auto& c : std::initializer_list<Case>{
             {awake::AwakeRuntime::untilArgs(now + std::chrono::minutes(90)), 5400.0},
             {awake::AwakeRuntime::untilArgs(now + std::chrono::milliseconds(1500)), 1.5},
             {awake::AwakeRuntime::untilArgs(now + std::chrono::hours(24 * 7)), 604800.0},
             {awake::AwakeRuntime::untilArgs(now + std::chrono::hours(24 * 7) + std::chrono::seconds(1)), std::nullopt},
             {awake::AwakeRuntime::untilArgs(now), std::nullopt},
             {awake::AwakeRuntime::untilArgs(now - std::chrono::minutes(5)), std::nullopt},
             {{{"until", "-5"}}, std::nullopt},
             {{{"until", ""}}, std::nullopt},
             {{{"until", "12:30"}}, std::nullopt},
             {{{"until", "9999999999999"}}, std::nullopt},
             {{{"until", "99999999999999999999"}}, std::nullopt}}) {
        SCOPED_TRACE(c.args.begin()->second);
        awake.run("awake.start", c.args);
        EXPECT_EQ(engine().active(), c.length.has_value());
        if (!c.length) continue;
        EXPECT_NEAR(*engine().length(), *c.length, 1e-6);
        EXPECT_EQ(engine().source(), awake::kManualSource);
        // Stopped after each start, so that a session left over cannot make a refused case look
        // active.
        awake.run("awake.stop");
        EXPECT_FALSE(engine().active());
    }
}

}  // namespace awake_tests
