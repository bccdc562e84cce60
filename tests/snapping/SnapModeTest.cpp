// "--snap" from the outside, on the simulated desktop.
#include <gtest/gtest.h>

#include "snapping/SnapAction.h"
#include "support/BlackBox.h"

using testing_support::runProgram;

namespace {

// Builds the desktop as JSON: one screen, one application and one window, tied together by pid 42.
// The extras are pasted in after the window's frame, so they must be empty or begin with a comma,
// such as , "minimized": true. Without withFront the "front" key is left out entirely, not set to
// null.
std::string state(const std::string& windowExtras, bool trusted = true, bool withFront = true) {
    return std::string(R"({"trusted": )") + (trusted ? "true" : "false") +
           R"(, "screens": [{"frame": [0, 0, 1440, 900], "visibleFrame": [0, 25, 1440, 875]}],
              "apps": [{"pid": 42, "bundleId": "org.example.editor", "name": "Editor"}],
              "windows": [{"id": 7, "pid": 42, "title": "doc", "frame": [100, 100, 600, 400])" +
           windowExtras + "}]" + (withFront ? R"(, "front": 42})" : "}");
}

// Compared in full, so adding, renaming or reordering an action changes this text too.
const std::string usage =
    "usage: larkspin --snap left|right|up|down|top|bottom|topLeft|topRight|bottomLeft|bottomRight|firstThird|"
    "middleThird|lastThird|firstTwoThirds|lastTwoThirds|topThird|middleRow|bottomThird|topTwoThirds|"
    "bottomTwoThirds|center|previous|next|restore\n";

}  // namespace

TEST(SnapMode, UnknownOrMissingActionIsAUsageErrorBeforeTheTrustCheck) {
    // The cases are a missing, a wrongly capitalised, an unknown and an empty action. The desktop
    // also refuses control, which alone would give exit code 1; getting 2 proves that the
    // arguments are checked first.
    for (auto args : std::vector<std::vector<std::string>>{{"--snap"}, {"--snap", "Left"}, {"--snap", "sideways"},
                                                           {"--snap", ""}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto run = runProgram(args, state("", false));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, usage);
    }
}

TEST(SnapMode, SnapsTheFrontWindow) {
    // Going through the full list covers new actions without touching this test, unless they too
    // need more than one screen and one window.
    for (auto action : snapping::allSnapActions()) {
        std::string id(snapping::identifier(action));
        // Moves that need a second display or a remembered frame have nothing to do here.
        bool possible = id != "previous" && id != "next" && id != "restore";
        SCOPED_TRACE(id);
        // Each run gets a fresh desktop, so no earlier snap leaves a frame for "restore" to return
        // to.
        auto run = runProgram({"--snap", id}, state(""));
        EXPECT_EQ(run.exitCode, possible ? 0 : 1);
        EXPECT_EQ(run.err, possible ? "" : "larkspin: no focused window to snap.\n");
        EXPECT_EQ(run.out, "");
    }
}

TEST(SnapMode, WithoutADisplayTheListAndTheSnapNameIt) {
    for (auto args : {std::vector<std::string>{"--snap", "left"}, std::vector<std::string>{"--list"}}) {
        SCOPED_TRACE(args[0]);
        // All three variables are unset, so neither the simulated desktop nor a real session of
        // the machine running the tests can step in.
        auto run = runProgram(args, "", {{"LARKSPIN_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt},
                                         {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "larkspin: no X11 display: DISPLAY is not set\n");
    }
}

TEST(SnapMode, FailuresSayWhy) {
    // The window itself could be snapped; only the missing permission stops it, and it has its own
    // message.
    auto untrusted = runProgram({"--snap", "left"}, state("", false));
    EXPECT_EQ(untrusted.exitCode, 1);
    EXPECT_EQ(untrusted.err, "larkspin: this display does not allow window control; cannot snap.\n");

    // Each state differs in one point from the one where snapping works, so that point alone
    // explains the failure. All four share the message for having no window to snap.
    for (auto [name, s] : std::initializer_list<std::pair<const char*, std::string>>{
             {"no front application", state("", true, false)},
             {"an attached dialog", state(R"(, "role": "attachedDialog")")},
             {"full screen", state(R"(, "fullScreen": true)")},
             {"minimized", state(R"(, "minimized": true)")},
         }) {
        SCOPED_TRACE(name);
        auto run = runProgram({"--snap", "left"}, s);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "larkspin: no focused window to snap.\n");
    }
}
