// The hand-over after an install, with the system's part played by the test: the switch
// of `current` when the new copy takes the instance name, and the way back when it never does.
#include <gtest/gtest.h>

#include "UpdatesFixture.h"
#include "base/ManualScheduler.h"
#include "base/Defaults.h"
#include "updates/HttpExchange.h"
#include "updates/ReleaseInstall.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateHandover.h"

using namespace updates_test;

namespace {
// Plays the system's side of the hand-over, so that finishUpdate runs against real folders and a
// real `current` link but starts no program and waits for none. The two flags choose the outcome,
// steps() turns the struct into the callbacks finishUpdate calls, and the vectors and paused
// record what it did. The first test runs the three outcomes this way and then the refused
// arguments; the second checks the text a failed update leaves for the next start.
struct Played {
    std::vector<std::vector<std::string>> started;
    bool oldExits = true;
    bool newTakesName = true;
    std::vector<std::string> entries;
    // Adds up the requested pauses without sleeping, so the 10 s limit is checked in no real time.
    std::chrono::milliseconds paused{0};
    // Must be set before the steps run, because instanceRunning reads the link under it.
    fs::path root;

    // The callbacks capture this, so the Played object must stay in place for as long as they are
    // used.
    updates::HandoverSteps steps() {
        updates::HandoverSteps s;
        // Ignores the process number, so the 4242 in the request never touches a real process.
        s.waitForExit = [this](int, std::chrono::milliseconds) { return oldExits; };
        s.start = [this](const std::vector<std::string>& argv) {
            started.push_back(argv);
            return true;
        };
        s.instanceRunning = [this] {
            // Only the new copy, reached through `current`, ever takes the name here.
            return newTakesName && !started.empty() && fs::read_symlink(root / "current") == "1.5.0-9";
        };
        s.pointEntriesAt = [this](const std::string& exe) { entries.push_back(exe); };
        s.pause = [this](std::chrono::milliseconds d) { paused += d; };
        return s;
    }
};
}  // namespace

TEST(UpdateHandover, SwitchesToTheNewCopyOrBringsTheOldOneBack) {
    // 0: the new copy takes the name. 1: it starts but never does. 2: the old program does not
    // exit.
    for (int outcome = 0; outcome < 3; ++outcome) {
        SCOPED_TRACE(outcome);
        Folder root;
        fs::create_directories(root.path / "1.4.0-3" / "bin");
        fs::create_directories(root.path / "1.5.0-9" / "bin");
        ASSERT_TRUE(updates::switchCurrent(root.path, root.path / "1.4.0-3"));
        // The order is process number, new tree, old program. The install root is not passed but
        // derived as the tree's parent folder.
        auto request = updates::handoverRequestOf({"4242", (root.path / "1.5.0-9").string(), "/old/bin/larkspin"});
        ASSERT_TRUE(request);
        EXPECT_EQ(request->installRoot, root.path);
        Played played;
        played.root = root.path;
        played.newTakesName = outcome == 0;
        played.oldExits = outcome != 2;
        int code = updates::finishUpdate(*request, played.steps());
        // The path goes through `current`, so it stays valid when the link moves to another
        // version.
        const std::string newProgram = (root.path / "current" / "bin" / "larkspin").string();
        if (outcome == 0) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(fs::read_symlink(root.path / "current"), "1.5.0-9");
            EXPECT_EQ(played.started, (std::vector<std::vector<std::string>>{{newProgram}}));
            // The entries are repointed only once the new copy has taken the name; outcome 1
            // leaves them alone.
            EXPECT_EQ(played.entries, std::vector<std::string>{newProgram});
            EXPECT_FALSE(updates::takeFailedUpdate(root.path));
        } else if (outcome == 1) {
            // The new copy never takes the name within 10 s.
            EXPECT_EQ(code, 1);
            EXPECT_EQ(played.paused, std::chrono::seconds(10));
            EXPECT_EQ(fs::read_symlink(root.path / "current"), "1.4.0-3");
            // The order matters: the new program is tried first, and the old one is started again
            // after it fails.
            EXPECT_EQ(played.started,
                      (std::vector<std::vector<std::string>>{{newProgram}, {"/old/bin/larkspin"}}));
            EXPECT_TRUE(played.entries.empty());
            // Taking the record also removes it, so the second call finds nothing.
            EXPECT_EQ(updates::takeFailedUpdate(root.path), "1.5.0-9");
            EXPECT_FALSE(updates::takeFailedUpdate(root.path)) << "shown once";
        } else {
            // The old program never quits: nothing switches, the new tree goes.
            EXPECT_EQ(code, 1);
            EXPECT_TRUE(played.started.empty());
            EXPECT_EQ(fs::read_symlink(root.path / "current"), "1.4.0-3");
            EXPECT_FALSE(fs::exists(root.path / "1.5.0-9"));
            // The failure is recorded even though no new program was started, so the next start
            // can still tell the user.
            EXPECT_EQ(updates::takeFailedUpdate(root.path), "1.5.0-9");
        }
    }
    // In turn: no arguments, a process number that is not a number, a negative one, a relative
    // tree, and a missing old program.
    for (auto bad : std::vector<std::vector<std::string>>{
             {}, {"x", "/a/b", "/c"}, {"-1", "/a/b", "/c"}, {"12", "relative/tree", "/c"}, {"12", "/a/b"}})
        EXPECT_FALSE(updates::handoverRequestOf(bad));
}

TEST(UpdateHandover, TheNextStartShowsAFailedUpdate) {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    updates::CurlHttpExchange http;
    updates::UpdateChecker checker({scheduler, defaults, http, {}, nullptr, {}});
    // Sets the state directly from the tree's name, build number included; no request is involved.
    checker.showFailedUpdate("1.5.0-9");
    EXPECT_EQ(checker.state().kind, updates::UpdateState::Kind::failed);
    EXPECT_EQ(checker.state().text, "Brisklet 1.5.0-9 did not start after the update, so the previous version was restored.");
}
