/*
 * Runs the program's --energy mode as a separate process and judges it by its exit code and its
 * two output streams. Bad seconds end with code 2 and the usage text, no instance to sample with
 * code 1, and a finished sample with code 0 and two lines of text. The last test starts an
 * instance of its own and needs a session bus, while the others run without either.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/BlackBox.h"

namespace awake_tests {

using testing_support::runProgram;

const std::string kUsage = "usage: larkspin --energy [1 to 3600 seconds]\n";
const std::string kNoInstance = "Couldn\u2019t sample the running Brisklet app.\n";

TEST(EnergyMode, BadSecondsGiveTheUsageText) {
    // 0 and 3601 lie just outside the range. 4294967297 is 2^32 + 1 and would pass as 1 if it were
    // cut to 32 bits. An option in the place of the seconds is refused like any other text.
    for (auto& args : std::initializer_list<std::vector<std::string>>{
             {"--energy", "0"}, {"--energy", "3601"}, {"--energy", "abc"}, {"--energy", "-5"},
             {"--energy", "1.5"}, {"--energy", ""}, {"--energy", "4294967297"}, {"--energy", "--list"}}) {
        SCOPED_TRACE(args[1]);
        auto run = runProgram(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, kUsage);
        EXPECT_EQ(run.out, "");
    }
}

TEST(EnergyMode, WithoutARunningInstanceItSaysSo) {
    // Nothing runs the tray program here (tests that do take turns), so no instance answers,
    // with or without a session bus.
    auto run = runProgram({"--energy", "1", "ignored"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, kNoInstance);
    EXPECT_EQ(run.out, "");
}

TEST(EnergyMode, SamplesTheRunningInstance) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "needs a session D-Bus (run under dbus-run-session)";
    testing_support::RunningProgram instance({}, {});
    ASSERT_TRUE(instance.started());

    // The instance answers once it owns its name on the bus; until then the mode fails at once.
    testing_support::ProgramRun run;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        run = runProgram({"--energy", "1"});
        // Code 1 means that no instance answered yet, so it is worth another try. Any other code
        // ends the loop at once and is judged below.
        if (run.exitCode != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto newline = run.out.find('\n');
    ASSERT_NE(newline, std::string::npos) << run.out;
    auto summary = run.out.substr(0, newline);
    // The time in the summary is the measured one, so for a request of 1 s the check accepts
    // anything from 1.0 up to just under 2.
    EXPECT_TRUE(summary.starts_with("1.")) << summary;
    EXPECT_NE(summary.find(" s, "), std::string::npos) << summary;
    EXPECT_NE(summary.find("% of one core, unavailable package wakeups, unavailable interrupt wakeups, "),
              std::string::npos)
        << summary;
    EXPECT_TRUE(summary.ends_with(" B written, estimated process power unavailable")) << summary;
    // Everything after the first line is compared whole, so any further output fails the test.
    EXPECT_EQ(run.out.substr(newline + 1), "Main process only. Excludes workers, display and other system power.\n");

    // SIGTERM must lead to an orderly exit with code 0, not to death by the signal.
    EXPECT_EQ(instance.stop(SIGTERM), 0) << instance.err();
}

}  // namespace awake_tests
