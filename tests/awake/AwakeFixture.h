/*
 * Lets tests drive a whole Keep Awake engine by hand, with no real power, sound or clock behind
 * it. A call goes from the test through engine() into the simulated services of the desk, and what
 * the engine reports to its rules ends up in RecordingRules. Some fields of RecordingRules are
 * answers the test sets beforehand, others are notes it reads afterwards. advance() and sleepFor()
 * move time, the first for both clocks and the second for the wall clock alone.
 */
#pragma once
// A Keep Awake engine on the simulated desktop, with a stand-in rules engine that records
// what the engine tells it.
#include <gtest/gtest.h>

#include <vector>

#include "app/DesktopNeeds.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "support/TestDesktop.h"

namespace awake_tests {

using awake::KeepAwakeStopOrigin;
using platform::AssertionKind;

struct RecordingRules : awake::RulesLink {
    awake::AwakeGeneralOptions general;
    // Starts as a text the engine would not set, so a test can tell "not called" from "set to
    // empty".
    std::string problem = "(untouched)";
    std::vector<KeepAwakeStopOrigin> ended;
    int evaluations = 0;
    int clearedSessions = 0;
    int suppressionCleared = 0;
    int overrideCleared = 0;
    int wakes = 0;
    double idleSeconds = 0;
    bool displayIdle = false;

    awake::AwakeGeneralOptions options() const override { return general; }
    void setProblem(const std::string& text) override { problem = text; }
    void evaluate() override { ++evaluations; }
    // Keeps the origin and drops both flags, so tests can check why and how often sessions ended,
    // and in which order.
    void sessionEnded(bool, KeepAwakeStopOrigin origin, bool) override { ended.push_back(origin); }
    void clearSession() override { ++clearedSessions; }
    void clearSuppressedByPolicy() override { ++suppressionCleared; }
    void clearUserOverrode() override { ++overrideCleared; }
    // The real engine re-evaluates its rules at wake.
    void handleWake() override {
        ++wakes;
        ++evaluations;
    }
    double systemIdleSeconds() const override { return idleSeconds; }
    bool displayIdleReached() const override { return displayIdle; }
};

class AwakeTest : public ::testing::Test {
protected:
    // Runs once all members are built. The rules are declared before the runtime and so outlive
    // it, which keeps this pointer good to the end.
    AwakeTest() { awake.connectRules(&rules); }

    awake::KeepAwake& engine() { return awake.keepAwake; }
    platform::sim::SimPower& power() { return desk.sim.power; }
    platform::sim::SimPowerSources& sources() { return desk.sim.powerSources; }
    platform::sim::SimSessionEvents& events() { return desk.sim.sessionEvents; }
    platform::sim::SimSounds& sounds() { return desk.sim.sounds; }
    void advance(double seconds) { desk.advance(base::fromSeconds(seconds)); }
    // The machine sleeps: the wall clock moves on, the monotonic one does not.
    void sleepFor(double seconds) {
        auto& clock = desk.scheduler.manualClock();
        // The wall time is its start plus the monotonic time gone by. After 100 s of running,
        // sleepFor(60) moves the start on by 60 s, so wallNow() jumps 60 s ahead while now() still
        // reads 100 s.
        auto elapsed = std::chrono::duration_cast<base::WallTime::duration>(clock.now().time_since_epoch());
        clock.setWallStart(clock.wallNow() - elapsed +
                           std::chrono::duration_cast<base::WallTime::duration>(base::fromSeconds(seconds)));
    }
    bool hasSavedSession() { return desk.defaults.contains(awake::kSavedSessionKey); }
    // Reads the current policy, lets the caller change it and writes it back, so settings the
    // caller does not name keep their values.
    void setPolicy(const std::function<void(awake::SessionPolicy&)>& change) {
        auto p = awake.extras.options();
        change(p);
        awake.extras.setOptions(p);
    }
    // Nothing the engine asked of the system is still held or watched.
    void expectNothingHeld() {
        EXPECT_TRUE(power().held().empty());
        EXPECT_EQ(sources().watcherCount(), 0u);
        EXPECT_TRUE(engine().held().empty());
    }

    awake::AwakeNeeds needs() { return app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop); }

    // The order of these members matters: needs() reads the desk while the runtime is being built,
    // and the runtime also takes the settings.
    testing_support::TestDesktop desk;
    RecordingRules rules;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{needs(), settings};
};

}  // namespace awake_tests
