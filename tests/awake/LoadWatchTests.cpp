/*
 * Tests the CPU load watch at three levels: the tracker that turns readings into decisions, the
 * arithmetic on CPU counters, and the whole watch on a simulated clock. In the third, ticks are
 * added first and the clock moves next, because the sample is taken while time advances. The last
 * two tests look past the watch and check that no power assertion is left once a session has ended
 * or its engine is destroyed.
 */
#include "AwakeFixture.h"
#include "awake/ProcessUsage.h"

namespace awake_tests {

using awake::LoadWatchTracker;
using LoadKind = LoadWatchTracker::Kind;

TEST(LoadWatchTracker, DecisionsFromASequenceOfReadings) {
    LoadWatchTracker t;
    // 35: start a session (none runs).
    EXPECT_EQ(t.decide(std::nullopt, 35, 30, false).kind, LoadKind::startSession);
    // decide only asks for a start. The test plays the caller here and records the new session's
    // ID, which the release action carries later.
    t.ownedSessionID = "A";
    // 20: one low reading keeps it.
    EXPECT_EQ(t.decide(std::nullopt, 20, 30, true).kind, LoadKind::none);
    EXPECT_EQ(t.lowCount, 1);
    // 40: busy again, the count starts over; the running session is kept.
    EXPECT_EQ(t.decide(std::nullopt, 40, 30, true).kind, LoadKind::none);
    EXPECT_EQ(t.lowCount, 0);
    EXPECT_EQ(t.decide(std::nullopt, 20, 30, true).kind, LoadKind::none);
    // The second low reading in a row releases it.
    EXPECT_EQ(t.decide(std::nullopt, 20, 30, true), (LoadWatchTracker::Action{LoadKind::releaseSession, "A"}));
    EXPECT_FALSE(t.ownedSessionID);
    // Further low readings keep counting and release nothing.
    EXPECT_EQ(t.decide(std::nullopt, 10, 30, false).kind, LoadKind::none);
    // The release left the count at 2, so this third low reading makes 3.
    EXPECT_EQ(t.lowCount, 3);

    // Exactly the threshold is busy.
    EXPECT_EQ(t.decide(std::nullopt, 30, 30, false).kind, LoadKind::startSession);
    // A block pauses: the owned session is released at once and the count reset.
    t.ownedSessionID = "B";
    t.lowCount = 1;
    // The load of 90 is far above the threshold of 30, yet the block decides first.
    EXPECT_EQ(t.decide(std::string("blocked"), 90, 30, true), (LoadWatchTracker::Action{LoadKind::releaseSession, "B"}));
    EXPECT_EQ(t, LoadWatchTracker{});
    EXPECT_EQ(t.decide(std::string("blocked"), 90, 30, false).kind, LoadKind::none);

    // Ownership follows the running session.
    t.ownedSessionID = "C";
    t.syncActiveSession(true, std::string("C"));
    EXPECT_EQ(t.ownedSessionID, "C");
    // Another ID is running, so the owned session is gone and the tracker must not release
    // anything for it.
    t.syncActiveSession(true, std::string("D"));
    EXPECT_FALSE(t.ownedSessionID);
    t.ownedSessionID = "E";
    t.sessionDidStop("F");
    EXPECT_EQ(t.ownedSessionID, "E");
    t.sessionDidStop("E");
    EXPECT_FALSE(t.ownedSessionID);
}

TEST(HostUsage, LoadSkipsWrappedCounters) {
    awake::HostUsage a{100, 1000}, b{150, 1100};
    // Load is the growth of busy over the growth of total, in percent: (150 - 100) / (1100 - 1000)
    // gives 50.
    EXPECT_EQ(b.loadSince(a), 50.0);
    EXPECT_FALSE((awake::HostUsage{90, 1100}).loadSince(a));   // busy went back
    EXPECT_FALSE((awake::HostUsage{150, 1000}).loadSince(a));  // total did not grow
    EXPECT_FALSE((awake::HostUsage{300, 1100}).loadSince(a));  // busy grew more than total
    platform::sim::SimSystemLoad load;
    load.ticks = platform::CpuTicks{10, 20, 30, 40};
    auto u = awake::HostUsage::read(&load);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->busy, 70u);
    // Total is the sum of the four counters, 100; busy leaves out the 30 idle ticks.
    EXPECT_EQ(u->total, 100u);
    load.ticks.reset();
    EXPECT_FALSE(awake::HostUsage::read(&load));
}

class LoadWatchTest : public AwakeTest {
protected:
    awake::LoadWatch& watch() { return awake.loadWatch; }
    // The next 15 s run at `percent` load.
    void reading(int percent) {
        // Total grows by 100 ticks each time, so the load comes out as exactly `percent`. The
        // ticks must be in place before the sample at 15 s.
        desk.sim.load.addTicks(static_cast<std::uint64_t>(percent), static_cast<std::uint64_t>(100 - percent));
        advance(15);
    }
};

TEST_F(LoadWatchTest, BusyStartsAndTwoLowReadingsEndTheSession) {
    watch().start();
    ASSERT_TRUE(watch().watching());
    EXPECT_EQ(*watch().until, desk.scheduler.clock().wallNow() + std::chrono::minutes(60));
    reading(35);
    EXPECT_EQ(watch().last, 35.0);
    ASSERT_TRUE(engine().active());
    EXPECT_EQ(engine().source(), "CPU activity");
    // The session gets what is left of the watch's hour: it starts at the first reading, 15 s in,
    // so 3585 s remain.
    EXPECT_NEAR(*engine().length(), 3600 - 15, 1e-6);
    reading(20);
    EXPECT_TRUE(engine().active());
    // Busy again after one low reading, so the next 20 counts as the first and only the one after
    // it ends the session.
    reading(40);
    reading(20);
    EXPECT_TRUE(engine().active());
    reading(20);
    EXPECT_FALSE(engine().active());
    EXPECT_EQ(rules.ended, std::vector{KeepAwakeStopOrigin::finished});
    expectNothingHeld();
}

TEST_F(LoadWatchTest, NeverTouchesSomeoneElsesSession) {
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    watch().start();
    reading(80);
    EXPECT_EQ(engine().source(), "Manual session");
    EXPECT_FALSE(watch().tracker.ownedSessionID);
    // Two low readings would release an owned session. With no owner recorded they change nothing,
    // and neither does stopping the watch.
    reading(5);
    reading(5);
    watch().stop();
    EXPECT_TRUE(engine().active());
    EXPECT_FALSE(watch().until);
}

TEST_F(LoadWatchTest, UserEndingTheSessionDropsOwnershipAndBusyStartsAnew) {
    watch().start();
    reading(50);
    auto first = engine().sessionID();
    engine().stop(KeepAwakeStopOrigin::user);
    // The stop reaches the tracker, while the watch goes on sampling and can start a session with
    // a new ID.
    EXPECT_FALSE(watch().tracker.ownedSessionID);
    reading(50);
    ASSERT_TRUE(engine().active());
    EXPECT_NE(engine().sessionID(), first);
    // Stopping the watch ends the session it owns.
    watch().stop();
    EXPECT_FALSE(engine().active());
    EXPECT_FALSE(watch().last);
}

TEST_F(LoadWatchTest, PausesWhileThePolicyForbidsSessions) {
    setPolicy([](auto& p) { p.acOnly = true; });
    watch().start();
    reading(50);
    ASSERT_TRUE(engine().active());
    sources().setBattery(90);  // the change notification is left out on purpose
    // The sample checks the power state itself, so the session ends here without a notification.
    // The load is still recorded while paused.
    reading(60);
    EXPECT_EQ(watch().last, 60.0);
    EXPECT_EQ(watch().pausedReason, "Energy settings prevent sessions while on battery.");
    EXPECT_FALSE(engine().active());
    reading(70);
    EXPECT_FALSE(engine().active());
    sources().setMains();
    reading(70);
    EXPECT_FALSE(watch().pausedReason);
    EXPECT_TRUE(engine().active());
}

TEST_F(LoadWatchTest, EndsWhenItsTimeIsUpOrAReadingFails) {
    watch().minutes = 5;
    watch().start();
    reading(90);
    ASSERT_TRUE(engine().active());
    // With the reading above this makes 20 readings of 15 s, 300 s in all, which is the whole 5
    // minutes.
    for (int i = 0; i < 19; ++i) reading(90);
    EXPECT_FALSE(watch().watching());
    EXPECT_FALSE(watch().until);
    EXPECT_FALSE(engine().active());

    watch().start();
    // Without ticks the sample fails, and one failure is enough to end the watch.
    desk.sim.load.ticks.reset();
    advance(15);
    EXPECT_FALSE(watch().watching());
    // A first reading that fails starts nothing.
    watch().start();
    EXPECT_FALSE(watch().watching());
    EXPECT_EQ(desk.scheduler.pendingCount(), 0u);
}

TEST_F(LoadWatchTest, StartingTwiceChangesNothingAndWrapCostsOneReading) {
    watch().start();
    auto until = watch().until;
    advance(5);
    watch().start();
    EXPECT_EQ(watch().until, until);
    advance(10);  // no new ticks: total did not grow, the reading is skipped
    EXPECT_FALSE(watch().last);
    reading(40);
    EXPECT_EQ(watch().last, 40.0);
}

// No assertion outlives its session, whichever way it ends.
TEST_F(AwakeTest, EveryWayOfEndingReleasesEverything) {
    // With the display and disk options on, a session holds three assertions instead of one, so a
    // partial release would show.
    desk.defaults.setBoolean("keepDisplayAwake", true);
    rules.general.preventDiskIdle = true;
    rules.general.sound = true;

    ASSERT_TRUE(engine().start(30, awake::kManualSource));  // the end timer
    advance(31);
    expectNothingHeld();

    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));  // the user
    ASSERT_TRUE(engine().start(std::nullopt, awake::kRuleSource));    // replaced, then rules ended
    // The second start replaces the first set: three are held, not six.
    EXPECT_EQ(power().held().size(), 3u);
    engine().stop(KeepAwakeStopOrigin::rulesEnded);
    expectNothingHeld();

    setPolicy([](auto& p) { p.endOnLock = true; });  // the policy
    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));
    events().fire(platform::SessionEvent::ScreenLocked);
    expectNothingHeld();
    // endOnLock stays on, so without the unlock the later starts would be refused.
    events().fire(platform::SessionEvent::ScreenUnlocked);

    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));  // the battery
    sources().setBattery(1);
    sources().changed();
    expectNothingHeld();
    sources().setMains();

    awake.loadWatch.start();  // the CPU watch
    desk.sim.load.addTicks(100, 0);
    advance(15);
    ASSERT_TRUE(engine().active());
    awake.loadWatch.stop();
    expectNothingHeld();

    ASSERT_TRUE(engine().start(std::nullopt, awake::kManualSource));  // a failed refresh
    // The refresh after the toggle is refused one assertion; the others must then be given back as
    // well.
    power().refuse.insert(AssertionKind::SystemSleep);
    engine().toggleDisplay();
    power().refuse.clear();
    expectNothingHeld();

    ASSERT_TRUE(engine().start(3600, awake::kManualSource));  // the quit
    awake.loadWatch.start();
    awake.stopLoadWatch();
    awake.endForQuit();
    expectNothingHeld();
    EXPECT_EQ(desk.scheduler.pendingCount(), 0u);
    EXPECT_FALSE(engine().start(60, awake::kManualSource));
    expectNothingHeld();
}

TEST_F(AwakeTest, DestroyingTheEngineGivesBackARunningSession) {
    {
        // This second runtime shares the simulated power device with the fixture, so the fixture
        // sees its assertion come and go. Nothing stops the session explicitly; leaving the scope
        // does.
        awake::AwakeRuntime other(needs(), settings);
        ASSERT_TRUE(other.keepAwake.start(std::nullopt, awake::kManualSource));
        EXPECT_EQ(power().held().size(), 1u);
    }
    expectNothingHeld();
}

}  // namespace awake_tests
