/*
 * Checks which application steps AppDelegate runs, in what order and after what delay, without
 * touching a real desktop. RecordingServices puts a handler on the steps and writes a name into
 * one list as each runs, while its flags answer the delegate's questions. The delegate hands over
 * callbacks during launch, and the tests later call these to play a tool change, a trust notice,
 * sleep or the end of setup. Delays pass through TestDesktop's simulated time. Most tests
 * therefore launch first, clear the list, cause one event and compare what was added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "base/Log.h"
#include "support/TestDesktop.h"

using namespace std::chrono_literals;

namespace {

// Handles every step and records it, in order.
struct RecordingServices : app::AppSteps {
    std::vector<std::string> steps;
    // Follows startKeyboardHub and stopKeyboardHub, so the delegate sees a tap exactly between
    // those two steps.
    bool hasTap = false;
    bool dictating = false;
    bool divider = false;
    bool settingsOpen = false;
    // Empty until the delegate passes its callbacks in during launch. Calling one before launch()
    // would throw std::bad_function_call.
    std::function<void()> toolsChanged, accessibilityChanged, willSleep, didWake;
    std::function<void(bool)> setupFinished;

    void note(std::string s) { steps.push_back(std::move(s)); }
    // A step that only writes its name down.
    void noting(app::Step<void()>& step, std::string name) {
        // The handlers keep this, so the object has to stay at one address for as long as the
        // steps can run.
        step.add([this, name] { note(name); });
    }

    RecordingServices() {
        noting(installMainMenu, "mainMenu");
        noting(migrateOnboardingState, "migrateOnboarding");
        noting(createStatusMenu, "statusMenu");
        wirePaletteCallbacks.add([this](auto) { note("palette"); });
        wireSetupCallbacks.add([this](std::function<void(bool)> finish, std::function<void()>) {
            setupFinished = std::move(finish);
            note("setup");
        });
        setToolChangeCallback.add([this](std::function<void()> c) {
            toolsChanged = std::move(c);
            note("toolCallback");
        });
        // Starting the tools reports a tool change, as stopTools does further down. That is why
        // "refreshShortcuts" directly follows "startTools" in the launch list, and it needs the
        // callback to have been set before this step.
        startTools.add([this] {
            note("startTools");
            if (toolsChanged) toolsChanged();
        });
        observeSleepAndWake.add([this](std::function<void()> s, std::function<void()> w) {
            willSleep = std::move(s);
            didWake = std::move(w);
            note("sleepWake");
        });
        noting(checkForUpdatesIfDue, "updateCheck");
        noting(restoreKeepAwakeSession, "restoreAwake");
        noting(configurePointerGestures, "pointer");
        noting(syncAwakeRules, "awakeRules");
        noting(resumeLayoutSync, "layoutSync");
        observeAccessibilityChanges.add([this](std::function<void()> c) {
            accessibilityChanged = std::move(c);
            note("axObserver");
        });
        // Answers yes whatever the environment holds, so a launch ends with "onboarding".
        onboardingShouldShow.add([](const std::map<std::string, std::string>&) { return true; });
        noting(showOnboarding, "onboarding");
        keyboardHubHasTap.add([this] { return hasTap; });
        noting(reenableKeyboardTap, "reenableTap");
        startKeyboardHub.add([this] {
            hasTap = true;
            note("startHub");
        });
        stopKeyboardHub.add([this] {
            hasTap = false;
            note("stopHub");
        });
        // The exclamation mark records a forced sync, which lets the tests tell it from an
        // ordinary one.
        syncSecureInput.add([this](bool force) { note(force ? "secureInput!" : "secureInput"); });
        noting(refreshShortcuts, "refreshShortcuts");
        dividerRunning.add([this] { return divider; });
        // The callback itself is dropped, since the tests just check that the delegate hooked it
        // up.
        setDividerChangedCallback.add([this](std::function<void()>) { note("dividerCallback"); });
        settingsWindowOpen.add([this] { return settingsOpen; });
        noting(redisplaySettingsPage, "refreshSettings");
        noting(openControlCenter, "controlCenter");
        noting(postOnboardingRefresh, "onboardingRefresh");
        dictationActive.add([this] { return dictating; });
        noting(cancelDictation, "cancelDictation");
        noting(stopMeetingRecording, "stopMeeting");
        noting(stopLoadWatch, "stopLoadWatch");
        noting(clearPointerGestures, "clearPointer");
        noting(restoreSystemSwitcherHotKeys, "systemHotKeys");
        stopTools.add([this] {
            note("stopTools");
            if (toolsChanged) toolsChanged();
        });
        noting(endKeepAwakeForQuit, "endAwake");
        noting(quitApplication, "quit");
        openLink.add([this](const std::string& link) { note("link " + link); });
        openSettings.add([this](std::optional<std::string>) { note("openSettings"); });
    }
};

struct DelegateFixture : ::testing::Test {
    testing_support::TestDesktop desk;
    RecordingServices services;
    // Declared last, so the fixture lets go of the delegate before the services and the desktop it
    // was built on are destroyed.
    std::shared_ptr<app::AppDelegate> delegate;

    void launch(std::map<std::string, std::string> env = {}) {
        // Each call makes a new delegate and releases the previous one before the launch steps
        // run, so a test can launch repeatedly with different environments.
        delegate = std::make_shared<app::AppDelegate>(desk.scheduler, desk.desktop, services, env);
        delegate->didFinishLaunching();
    }
};

TEST_F(DelegateFixture, LaunchRunsEveryStepInOrder) {
    launch();
    // "toolCallback" has to precede "startTools", or the change reported while starting would be
    // lost. There is no "updateCheck" because it waits for simulated time to pass, and no
    // "dividerCallback" because the divider flag is false.
    EXPECT_EQ(services.steps,
              (std::vector<std::string>{"mainMenu", "migrateOnboarding", "statusMenu", "palette", "setup",
                                        "toolCallback", "startTools", "refreshShortcuts", "sleepWake", "restoreAwake",
                                        "startHub", "pointer", "awakeRules", "layoutSync", "axObserver",
                                        "onboarding"}));
    EXPECT_TRUE(desk.sim.terminationSignals.installed());
}

TEST_F(DelegateFixture, TheSavedSessionIsSkippedOnlyForExactlyOne) {
    // Only the exact text "1" suppresses the restore. "true", an empty value and " 1" with its
    // leading space all leave it in place.
    for (auto [value, restores] : std::initializer_list<std::pair<const char*, bool>>{
             {"1", false}, {"0", true}, {"true", true}, {"", true}, {" 1", true}}) {
        SCOPED_TRACE(value);
        services.steps.clear();
        launch({{"LARKSPIN_SKIP_AUTO_AWAKE", value}});
        bool restored = std::ranges::find(services.steps, "restoreAwake") != services.steps.end();
        EXPECT_EQ(restored, restores);
    }
}

TEST_F(DelegateFixture, TheUpdateCheckWaitsTwentyFiveSeconds) {
    launch();
    // Stops 100 ms short of the limit: nothing at 24.9 s, one check at 25 s.
    desk.advance(24900ms);
    EXPECT_EQ(std::ranges::count(services.steps, "updateCheck"), 0);
    desk.advance(100ms);
    EXPECT_EQ(std::ranges::count(services.steps, "updateCheck"), 1);
}

TEST_F(DelegateFixture, WithoutTrustNoHubStartsUntilTrustArrivesAndEachNoticeResyncs) {
    // Set before launch(), because the launch itself decides whether the hub starts.
    desk.world().trusted = false;
    launch();
    EXPECT_EQ(std::ranges::count(services.steps, "startHub"), 0);

    desk.world().trusted = true;
    services.steps.clear();
    services.accessibilityChanged();
    services.accessibilityChanged();  // two notices, two re-syncs: nothing coalesced
    desk.advance(499ms);
    EXPECT_TRUE(services.steps.empty());
    desk.advance(1ms);
    // The first re-sync finds no tap and gives four steps, beginning with "startHub". That sets
    // hasTap, so the second takes the other path and gives five, beginning with "reenableTap" and
    // forcing the secure input sync twice.
    EXPECT_EQ(services.steps,
              (std::vector<std::string>{"startHub", "secureInput!", "pointer", "onboardingRefresh", "reenableTap",
                                        "secureInput!", "secureInput!", "pointer", "onboardingRefresh"}));

    desk.world().trusted = false;
    services.steps.clear();
    services.accessibilityChanged();
    desk.advance(500ms);
    EXPECT_EQ(services.steps.front(), "stopHub");
}

TEST_F(DelegateFixture, ASignalQuitsAndTerminationRunsItsStepsOnce) {
    launch();
    services.dictating = true;
    services.steps.clear();
    // The signal merely asks the application to quit. The cleanup waits for willTerminate(), whose
    // second call must add nothing to the list.
    desk.sim.terminationSignals.deliver(SIGTERM);
    EXPECT_EQ(services.steps, (std::vector<std::string>{"quit"}));
    delegate->willTerminate();
    delegate->willTerminate();
    EXPECT_EQ(services.steps,
              (std::vector<std::string>{"quit", "stopLoadWatch", "cancelDictation", "clearPointer", "stopHub",
                                        "systemHotKeys", "stopMeeting", "stopTools", "refreshShortcuts", "endAwake"}));
}

TEST_F(DelegateFixture, SetupFinishedOpensTheControlCenterOnlyWhenAsked) {
    launch();
    // With the settings window open a tool change also redraws its page, which accounts for one of
    // the two refreshes counted below.
    services.settingsOpen = true;
    services.steps.clear();
    services.setupFinished(false);
    desk.advance(1s);
    EXPECT_EQ(std::ranges::count(services.steps, "controlCenter"), 0);
    EXPECT_EQ(std::ranges::count(services.steps, "refreshSettings"), 2);  // tool change + setup

    // The control center follows 180 ms after setup ends: none at 179 ms, one a millisecond later.
    services.setupFinished(true);
    desk.advance(179ms);
    EXPECT_EQ(std::ranges::count(services.steps, "controlCenter"), 0);
    desk.advance(1ms);
    EXPECT_EQ(std::ranges::count(services.steps, "controlCenter"), 1);
}

TEST_F(DelegateFixture, SleepCancelsDictationOnlyWhileItIsBusy) {
    launch();
    services.steps.clear();
    services.willSleep();
    // The meeting recording is stopped on sleep even when idle, while dictation is cancelled only
    // if dictationActive says so.
    EXPECT_EQ(services.steps, (std::vector<std::string>{"stopMeeting"}));
    services.dictating = true;
    services.willSleep();
    EXPECT_EQ(services.steps.back(), "cancelDictation");
}

TEST_F(DelegateFixture, ToolChangesRebuildShortcutsAndHookTheDivider) {
    launch();
    // Makes dividerRunning answer yes, which is what adds "dividerCallback" after the shortcuts.
    services.divider = true;
    services.steps.clear();
    services.toolsChanged();
    EXPECT_EQ(services.steps, (std::vector<std::string>{"refreshShortcuts", "dividerCallback"}));
}

TEST_F(DelegateFixture, LinksArePerformedInOrder) {
    launch();
    services.steps.clear();
    delegate->openLinks({"brisklet://awake", "larkspin://stop"});
    EXPECT_EQ(services.steps, (std::vector<std::string>{"link brisklet://awake", "link larkspin://stop"}));

    // A second start without links: the program shows itself (its icon may be hidden).
    services.steps.clear();
    delegate->openLinks({});
    EXPECT_EQ(services.steps, std::vector<std::string>{"openSettings"});
}

TEST(Steps, AStepNobodyHandlesSaysOnceThatItIsNotInThisBuild) {
    std::vector<std::string> lines;
    // The sink is global and refers to the local vector, so it has to be removed before this test
    // returns.
    base::setLogSink([&](const std::string& line) { lines.push_back(line); });
    app::AppSteps steps;
    steps.openLink("brisklet://awake");
    steps.openLink("brisklet://awake");
    // A question that has no handler answers false, and asking twice still logs a single line.
    EXPECT_FALSE(steps.dictationActive());
    EXPECT_FALSE(steps.dictationActive());
    int handled = 0;
    // Once a handler is added the step runs it and logs nothing, so the list below holds just the
    // two unhandled steps.
    steps.startTools.add([&] { ++handled; });
    steps.startTools();
    base::setLogSink(nullptr);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"larkspin: Links is not in this build", "larkspin: Dictation is not in this build"}));
}

}  // namespace
