// The runtime ends the worker on memory pressure and before sleep, and when the model changes.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "SpeechFixture.h"
#include "app/DesktopNeeds.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"
#include "speech/Speech.h"
#include "speech/SpeechRuntime.h"

using namespace speech_test;

// The same request before each event shows both that a worker is running and that the runtime
// starts a new one after the previous one was ended. An empty workerPid() after drain() is the
// proof that the worker is gone.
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
    // The callback writes to a promise on this lambda's stack, so get() has to return before the
    // lambda does. Nothing runs the manual scheduler during that wait, so the answer must arrive
    // without it.
    auto ask = [&] {
        std::promise<std::optional<std::string>> done;
        runtime.client().transcribe(samples, nullptr, [&](auto text) { done.set_value(text); });
        return done.get_future().get();
    };
    EXPECT_EQ(ask(), "four seven zero nine");
    ASSERT_TRUE(runtime.client().workerPid());
    sim.memoryPressure.signal();
    // Work posted to a manual scheduler waits until the test runs it, so this comes before drain()
    // and the pid check.
    scheduler.runPending();
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());

    EXPECT_EQ(ask(), "four seven zero nine");
    sim.workspaceEvents.announce({platform::WorkspaceEventKind::WillSleep});
    scheduler.runPending();
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());

    EXPECT_EQ(ask(), "four seven zero nine");
    // The folder stays the same and only the second field goes from "" to "en", so that difference
    // alone must end the worker. No scheduler turn is needed here.
    runtime.setModel({transducerFolder(), "en", false});
    runtime.client().drain();
    EXPECT_FALSE(runtime.client().workerPid());
}

namespace {
// The log lines of one test, as the program writes them.
struct CaughtLog {
    // Guards lines, because the sink may be called on a thread other than the test's.
    std::mutex m;
    std::vector<std::string> lines;
    CaughtLog() {
        base::setLogSink([this](const std::string& line) {
            std::lock_guard lock(m);
            lines.push_back(line);
        });
    }
    // The sink holds a pointer to this object, so it is removed before the members are destroyed.
    ~CaughtLog() { base::setLogSink(nullptr); }
    // Returns a copy made under the lock; the caught lines stay in place.
    std::vector<std::string> taken() {
        std::lock_guard lock(m);
        return lines;
    }
};

// The search resumes one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(SpeechRuntime, AWorkerThatCannotStartIsLoggedWithOnePrefix) {
    // Declared first and so destroyed last: the sink stays in place while the runtime shuts down.
    CaughtLog log;
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    auto desktop = sim.desktop();
    auto needs = app::speechNeeds(scheduler, defaults, desktop);
    needs.executable = "/nonexistent/larkspin-speech";
    speech::SpeechRuntime runtime(needs);
    std::promise<std::optional<std::string>> done;
    runtime.client().transcribe({0.0f}, nullptr, [&](auto text) { done.set_value(text); });
    EXPECT_EQ(done.get_future().get(), std::nullopt);
    auto lines = log.taken();
    ASSERT_EQ(lines.size(), 2u);  // one a try
    for (auto& line : lines) {
        EXPECT_TRUE(line.starts_with("larkspin: speech worker failed to start: ")) << line;
        // The check above fixes the prefix at the start of the line; a count of one rules out a
        // second copy further in.
        EXPECT_EQ(occurrences(line, "larkspin: "), 1u) << line;
    }
}
