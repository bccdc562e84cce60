// "--list" as a user runs it, on a simulated desktop.
#include <gtest/gtest.h>

#include "support/BlackBox.h"

namespace switcher_tests {
namespace {

using testing_support::runProgram;

// Three entries shape the expected list: Tray is an accessory, so its window is left out; the
// nameless application has no window, yet gets a row of its own; "Elsewhere" lies on another
// desktop, but is still listed.
constexpr const char* kDesktop = R"({
  "apps": [
    {"pid": 10, "bundleId": "org.gnome.TextEditor", "name": "Text Editor"},
    {"pid": 11, "bundleId": "firefox", "name": "Firefox", "hidden": true},
    {"pid": 12, "bundleId": "nameless"},
    {"pid": 13, "bundleId": "tray.tool", "name": "Tray", "policy": "accessory"}
  ],
  "windows": [
    {"id": 100, "pid": 10, "title": "notes.txt", "frame": [0, 0, 800, 600]},
    {"id": 101, "pid": 11, "title": "Mozilla", "frame": [0, 0, 800, 600]},
    {"id": 102, "pid": 10, "title": "old.txt", "frame": [0, 0, 800, 600], "minimized": true},
    {"id": 103, "pid": 10, "title": "Elsewhere", "frame": [0, 0, 800, 600], "desktop": 1},
    {"id": 104, "pid": 13, "title": "Tray", "frame": [0, 0, 200, 200]}
  ],
  "front": 10
})";

// Everything but the measured durations.
std::string withoutTimes(std::string err) {
    auto cold = err.find("cold list ");
    // Without the marker the whole text is returned, so a failed comparison shows what was really
    // printed.
    if (cold == std::string::npos) return err;
    return err.substr(0, cold);
}

TEST(ListMode, PrintsTheSwitchableWindowsAndTheTimings) {
    auto run = runProgram({"--list"}, kDesktop);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "0\tText Editor\tnotes.txt\n"
              "1\tText Editor\told.txt\tminimized\n"
              "2\tText Editor\tElsewhere\n"
              "3\tFirefox\tMozilla\thidden\n"
              "4\t?\tUntitled\n");
    // The count is of rows, not of real windows: four windows and one application without any make
    // 5.
    EXPECT_EQ(withoutTimes(run.err), "5 windows; ");
    EXPECT_NE(run.err.find(" ms, Super+Tab path "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.back(), '\n');
}

TEST(ListMode, NothingRunningPrintsNothing) {
    auto run = runProgram({"--list"}, R"({"apps": []})");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(withoutTimes(run.err), "0 windows; ");
}

TEST(ListMode, RefusesWithoutTrust) {
    // The refusal comes in place of both list and timings, so the error text is compared in full.
    // Adding --energy does not get past it.
    auto run = runProgram({"--list", "--energy"}, R"({"trusted": false})");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "larkspin: this display does not allow window control; cannot list windows.\n");
}

}  // namespace
}  // namespace switcher_tests
