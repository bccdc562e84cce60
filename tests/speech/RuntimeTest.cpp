// The runtime ends the worker on memory pressure and before sleep, and when the model changes.
#include <gtest/gtest.h>

#include <future>

#include "SpeechFixture.h"
#include "app/DesktopNeeds.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "speech/Speech.h"
#include "speech/SpeechRuntime.h"

using namespace speech_test;

TEST(SpeechRuntime, EndsTheWorkerOnPressureSleepAndModelChange) {
    testing_support::ScratchHome home;
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    auto desktop = sim.desktop();
    auto needs = app::speechNeeds(scheduler, defaults, desktop);
    needs.executable = testing_support::programPath();
    speech::SpeechRuntime runtime(needs);
    runtime.setModel({transducerFolder(), "", false});
    auto samples = speech::Speech::readWave(wav("pin16k.wav"))->samples;
    auto ask = [&] {
        std::promise<std::optional<std::string>> done;
        runtime.client().transcribe(samples, nullptr, [&](auto text) { done.set_value(text); });
        return done.get_future().get();
    };
    EXPECT_EQ(ask(), "four seven zero nine");
    ASSERT_TRUE(runtime.client().workerPid());
    sim.memoryPressure.signal();
    scheduler.runPending();
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());

    EXPECT_EQ(ask(), "four seven zero nine");
    sim.workspaceEvents.announce({platform::WorkspaceEventKind::WillSleep});
    scheduler.runPending();
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());

    EXPECT_EQ(ask(), "four seven zero nine");
    runtime.setModel({transducerFolder(), "en", false});
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());

    // The session's sleep (logind's on Linux) reaches it too, relayed among the workspace
    // events; the next request starts a worker again.
    EXPECT_EQ(ask(), "four seven zero nine");
    ASSERT_TRUE(runtime.client().workerPid());
    sim.sessionEvents.fire(platform::SessionEvent::WillSleep);
    scheduler.runPending();
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());
    EXPECT_EQ(ask(), "four seven zero nine");
}
