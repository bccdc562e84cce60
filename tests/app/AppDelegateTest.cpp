#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "support/TestDesktop.h"

using namespace std::chrono_literals;

namespace {

// Records every step the delegate takes, in order.
class RecordingServices : public app::AppServices {
public:
    std::vector<std::string> steps;
    bool hasTap = false;
    bool dictating = false;
    bool divider = false;
    bool settingsOpen = false;
    std::function<void()> toolsChanged, accessibilityChanged, willSleep, didWake;
    std::function<void(bool)> setupFinished;

    void note(std::string s) { steps.push_back(std::move(s)); }
    void installMainMenu() override { note("mainMenu"); }
    void migrateOnboardingState() override { note("migrateOnboarding"); }
    void createStatusMenu() override { note("statusMenu"); }
    void wirePaletteCallbacks(std::function<void(std::optional<std::string>)>) override { note("palette"); }
    void wireSetupCallbacks(std::function<void(bool)> finish, std::function<void()>) override {
        setupFinished = std::move(finish);
        note("setup");
    }
    void setToolChangeCallback(std::function<void()> c) override {
        toolsChanged = std::move(c);
        note("toolCallback");
    }
    void startTools() override {
        note("startTools");
        if (toolsChanged) toolsChanged();
    }
    void observeSleepAndWake(std::function<void()> s, std::function<void()> w) override {
        willSleep = std::move(s);
        didWake = std::move(w);
        note("sleepWake");
    }
    void checkForUpdatesIfDue() override { note("updateCheck"); }
    void restoreKeepAwakeSession() override { note("restoreAwake"); }
    void configurePointerGestures() override { note("pointer"); }
    void syncAwakeRules() override { note("awakeRules"); }
    void resumeLayoutSync() override { note("layoutSync"); }
    void observeAccessibilityChanges(std::function<void()> c) override {
        accessibilityChanged = std::move(c);
        note("axObserver");
    }
    bool onboardingShouldShow(const std::map<std::string, std::string>&) override { return true; }
    void showOnboarding() override { note("onboarding"); }
    bool keyboardHubHasTap() override { return hasTap; }
    void reenableKeyboardTap() override { note("reenableTap"); }
    void startKeyboardHub() override {
        hasTap = true;
        note("startHub");
    }
    void stopKeyboardHub() override {
        hasTap = false;
        note("stopHub");
    }
    void syncSecureInput(bool force) override { note(force ? "secureInput!" : "secureInput"); }
    void refreshShortcuts() override { note("refreshShortcuts"); }
    bool dividerRunning() override { return divider; }
    void setDividerChangedCallback(std::function<void()>) override { note("dividerCallback"); }
    bool settingsWindowOpen() override { return settingsOpen; }
    void redisplaySettingsPage() override { note("refreshSettings"); }
    void openControlCenter() override { note("controlCenter"); }
    void postOnboardingRefresh() override { note("onboardingRefresh"); }
    bool dictationActive() override { return dictating; }
    void cancelDictation() override { note("cancelDictation"); }
    void stopMeetingRecording() override { note("stopMeeting"); }
    void stopLoadWatch() override { note("stopLoadWatch"); }
    void clearPointerGestures() override { note("clearPointer"); }
    void restoreSystemSwitcherHotKeys() override { note("systemHotKeys"); }
    void stopTools() override {
        note("stopTools");
        if (toolsChanged) toolsChanged();
    }
    void endKeepAwakeForQuit() override { note("endAwake"); }
    void quitApplication() override { note("quit"); }
    void openLink(const std::string& link) override { note("link " + link); }
};

struct DelegateFixture : ::testing::Test {
    testing_support::TestDesktop desk;
    RecordingServices services;
    std::shared_ptr<app::AppDelegate> delegate;

    void launch(std::map<std::string, std::string> env = {}) {
        delegate = std::make_shared<app::AppDelegate>(desk.scheduler, desk.desktop, services, env);
        delegate->didFinishLaunching();
    }
};

}  // namespace

TEST_F(DelegateFixture, LaunchRunsEveryStepInOrder) {
    launch();
    EXPECT_EQ(services.steps,
              (std::vector<std::string>{"mainMenu", "migrateOnboarding", "statusMenu", "palette", "setup",
                                        "toolCallback", "startTools", "refreshShortcuts", "sleepWake", "restoreAwake",
                                        "startHub", "pointer", "awakeRules", "layoutSync", "axObserver",
                                        "onboarding"}));
    EXPECT_TRUE(desk.sim.terminationSignals.installed());
}

TEST_F(DelegateFixture, TheSavedSessionIsSkippedOnlyForExactlyOne) {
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
    desk.advance(24900ms);
    EXPECT_EQ(std::ranges::count(services.steps, "updateCheck"), 0);
    desk.advance(100ms);
    EXPECT_EQ(std::ranges::count(services.steps, "updateCheck"), 1);
}

TEST_F(DelegateFixture, WithoutTrustNoHubStartsUntilTrustArrivesAndEachNoticeResyncs) {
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
    services.settingsOpen = true;
    services.steps.clear();
    services.setupFinished(false);
    desk.advance(1s);
    EXPECT_EQ(std::ranges::count(services.steps, "controlCenter"), 0);
    EXPECT_EQ(std::ranges::count(services.steps, "refreshSettings"), 2);  // tool change + setup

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
    EXPECT_EQ(services.steps, (std::vector<std::string>{"stopMeeting"}));
    services.dictating = true;
    services.willSleep();
    EXPECT_EQ(services.steps.back(), "cancelDictation");
}

TEST_F(DelegateFixture, ToolChangesRebuildShortcutsAndHookTheDivider) {
    launch();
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
}
