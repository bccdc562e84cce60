// The command line and the running program, tested from the outside.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "settings/Toolbox.h"
#include "support/BlackBox.h"
#include "support/PrivatePulseAudio.h"

using testing_support::runProgram;
using testing_support::RunningProgram;

TEST(Program, UsageErrorsOfTheModesItOwnsSayHowToCallThem) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    for (auto& c : std::vector<Case>{
             // "--list" is no number of seconds: the energy mode's usage error.
             {{"--energy", "--list"}, "usage: larkspin --energy [1 to 3600 seconds]\n"},
             {{"--energy", "0"}, "usage: larkspin --energy [1 to 3600 seconds]\n"},
             {{"--energy", "3601"}, "usage: larkspin --energy [1 to 3600 seconds]\n"},
             {{"--media"}, "usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]\n"},
             {{"--media-json", "a.wav", "b.onnx"}, "usage: larkspin --media FILE [SEGMENTATION.onnx EMBEDDING.onnx]\n"},
             {{"--stream-worker"}, ""},
             {{"--stream-worker", "a", "b"}, ""},
             {{"--transcribe"}, "usage: larkspin --transcribe <file.wav>...\n"},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        auto run = runProgram(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(Program, WithoutAnyDisplayTheProgramSaysSoInOneLine) {
    auto run = runProgram({}, "", {{"LARKSPIN_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt},
                                   {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "larkspin: no X11 display: DISPLAY is not set\n");
}

TEST(Program, AnUnknownFlagStartsTheProgramAndSigtermQuitsItInOrder) {
    RunningProgram program({"--no-such-flag"}, {});
    ASSERT_TRUE(program.started()) << program.err();
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
    auto quitting = program.err().find("larkspin: signal 15 received; quitting");
    auto stopped = program.err().find("larkspin: stopped");
    EXPECT_NE(quitting, std::string::npos) << program.err();
    EXPECT_NE(stopped, std::string::npos) << program.err();
    EXPECT_LT(quitting, stopped);
}

TEST(Program, SigintQuitsInTheSameOrderlyWay) {
    RunningProgram program({}, {});
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGINT), 0);
    EXPECT_NE(program.err().find("larkspin: stopped"), std::string::npos) << program.err();
}

// The running one shows its settings window, which is the way back when its tray icon is hidden.
TEST(Program, ASecondStartWhileOneRunsExitsAtOnceWithoutAWord) {
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (run under dbus-run-session)";
    RunningProgram first({}, {});
    ASSERT_TRUE(first.waitForError("larkspin: started")) << first.err();
    // A home of its own: the instance is found on the session bus, not in the home.
    auto second = runProgram({}, "", {}, std::chrono::seconds(20));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(first.waitForError("larkspin: another start asked for the settings window")) << first.err();
    // The first one is still there, untouched, and quits normally.
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(Program, ABrokenSimulatedStateIsAClearError) {
    auto run = runProgram({"--list-nothing"}, "{ not json");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("larkspin: cannot load the simulated desktop from ", 0), 0u) << run.err;
}

// The whole program on the test desktop, every desktop tool on and a sound server to record
// from: no launch or quit step, window or action it reaches says that its part is missing.
// The one exception is the tray divider, which X11 trays cannot have (the README says why).
TEST(Program, StartedAndQuitWithEveryToolOnItLogsNoPartMissing) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (scripts/with-test-desktop gives one)";
    if (!testing_support::haveSessionBus()) GTEST_SKIP() << "no session D-Bus (scripts/with-test-desktop gives one)";
    testing_support::ScratchHome home;
    auto config = std::filesystem::path(home.path) / ".config" / "com.corvantis.larkspin";
    std::filesystem::create_directories(config);
    {
        std::ofstream defaults(config / "defaults.json");
        defaults << R"({"onboardingCompleted": true)";
        for (auto tool : settings::kAllDesktopTools) defaults << ", \"" << settings::toolIdentifier(tool) << "\": true";
        defaults << "}";
    }
    auto environment = home.environment();
    environment["LARKSPIN_PLATFORM"] = std::nullopt;
    environment["LARKSPIN_SKIP_AUTO_AWAKE"] = "1";
    std::unique_ptr<testing_support::PrivatePulseAudio> pulse;
    if (base::runChild({"sh", "-c", "command -v pulseaudio"}).exit.code == 0) {
        pulse = std::make_unique<testing_support::PrivatePulseAudio>();
        if (!pulse->server.empty()) environment["PULSE_SERVER"] = pulse->server;
    }
    RunningProgram program({}, environment, false);
    ASSERT_TRUE(program.waitForError("larkspin: started")) << program.err();
    EXPECT_EQ(program.stop(SIGTERM), 0) << program.err();
    ASSERT_NE(program.err().find("larkspin: stopped"), std::string::npos) << program.err();

    const std::set<std::string> cannotBeBuilt{"larkspin: The tray divider is not in this build"};
    std::istringstream lines(program.err());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("not in this build") == std::string::npos && line.find("not part of this build") == std::string::npos)
            continue;
        EXPECT_TRUE(cannotBeBuilt.contains(line)) << line << "\n" << program.err();
    }
}
