/*
 * Takes the program through launch, running and quitting by calling the steps of AppSteps in a
 * fixed order; the work itself is done by the handlers behind those steps. Launch hands out
 * callbacks, and through them finished setup, tool changes, sleep, wake and permission changes
 * come back to the private methods here. Those callbacks hold the delegate weakly, so it must be
 * owned by a shared_ptr; otherwise weak_from_this() is empty and they do nothing. The flags
 * launched_ and terminated_ let the launch and quit sequences run once each.
 */
#include "app/AppDelegate.h"

#include "base/Log.h"

namespace app {

namespace {
// The update check waits until the program has settled after login.
constexpr auto kUpdateCheckDelay = std::chrono::seconds(25);
// Trust changes settle before the hub and gestures are brought in line.
constexpr auto kAccessibilityResyncDelay = std::chrono::milliseconds(500);
// The control center opens once the setup window has gone.
constexpr auto kControlCenterAfterSetup = std::chrono::milliseconds(180);
}  // namespace

AppDelegate::AppDelegate(base::Scheduler& scheduler, platform::Desktop desktop, AppSteps& steps,
                         std::map<std::string, std::string> environment)
    : scheduler_(scheduler), desktop_(desktop), steps_(steps), environment_(std::move(environment)) {}

void AppDelegate::didFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Turns a member function into a callback that locks the weak pointer first, so a call
    // arriving after the delegate is gone is dropped. The arguments are passed on as they came,
    // which lets setupFinished receive its bool.
    auto withSelf = [weak](auto member) {
        return [weak, member](auto&&... args) {
            if (auto self = weak.lock()) ((*self).*member)(std::forward<decltype(args)>(args)...);
        };
    };

    steps_.installMainMenu();
    steps_.migrateOnboardingState();
    steps_.createStatusMenu();
    steps_.wirePaletteCallbacks([weak](std::optional<std::string> page) {
        if (auto self = weak.lock()) self->steps_.openSettings(page);
    });
    steps_.wireSetupCallbacks(withSelf(&AppDelegate::setupFinished), [weak] {
        if (auto self = weak.lock()) self->steps_.openSettings(std::nullopt);
    });
    // Set before startTools, so that a change reported while the tools start already reaches
    // toolsChanged.
    steps_.setToolChangeCallback(withSelf(&AppDelegate::toolsChanged));
    steps_.startTools();
    steps_.observeSleepAndWake(withSelf(&AppDelegate::willSleep), withSelf(&AppDelegate::didWake));
    // The first check goes through didWake, the same path a wake from sleep takes.
    scheduler_.after(kUpdateCheckDelay, withSelf(&AppDelegate::didWake));

    // Just the exact value "1" skips the restore; an absent variable, "0" or "true" still restores
    // the session.
    auto skip = environment_.find("LARKSPIN_SKIP_AUTO_AWAKE");
    if (skip == environment_.end() || skip->second != "1") steps_.restoreKeepAwakeSession();

    resyncKeyboardHub();
    steps_.configurePointerGestures();
    steps_.syncAwakeRules();
    steps_.resumeLayoutSync();
    steps_.observeAccessibilityChanges(withSelf(&AppDelegate::accessibilityChanged));
    if (steps_.onboardingShouldShow(environment_)) steps_.showOnboarding();

    if (desktop_.terminationSignals) {
        desktop_.terminationSignals->install([weak](int signal) {
            base::log("signal {} received; quitting", signal);
            if (auto self = weak.lock()) self->steps_.quitApplication();
        });
    }
}

// A second call returns at once, so the steps below need not bear being repeated. The keep-awake
// session ends last, after the tools have stopped.
void AppDelegate::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    steps_.stopLoadWatch();
    if (steps_.dictationActive()) steps_.cancelDictation();
    steps_.clearPointerGestures();
    steps_.stopKeyboardHub();
    steps_.restoreSystemSwitcherHotKeys();
    steps_.stopMeetingRecording();
    steps_.stopTools();
    steps_.endKeepAwakeForQuit();
}

void AppDelegate::openSettingsFromMenu() { steps_.openSettings(std::nullopt); }

void AppDelegate::openLinks(const std::vector<std::string>& links) {
    // A second start without links: with the tray icon hidden, this is the way back in.
    if (links.empty()) {
        base::log("another start asked for the settings window");
        return reopen();
    }
    for (auto& link : links) steps_.openLink(link);
}

void AppDelegate::reopen() {
    if (steps_.dividerRunning()) steps_.revealDividerItems();
    steps_.openSettings(std::nullopt);
}

// Compares permission with the present tap: both there, the tap is enabled again; permission alone
// starts the hub; a tap alone stops it; neither leaves things as they are. A desktop without a
// trust object counts as not permitted.
void AppDelegate::resyncKeyboardHub() {
    bool trusted = desktop_.trust && desktop_.trust->isTrusted();
    bool hasTap = steps_.keyboardHubHasTap();
    if (trusted && hasTap) {
        steps_.reenableKeyboardTap();
        steps_.syncSecureInput(true);
    } else if (trusted) {
        steps_.startKeyboardHub();
    } else if (hasTap) {
        steps_.stopKeyboardHub();
    }
}

void AppDelegate::refreshOpenSettings() {
    if (steps_.settingsWindowOpen()) steps_.redisplaySettingsPage();
}

void AppDelegate::setupFinished(bool openControlCenter) {
    resyncKeyboardHub();
    steps_.syncSecureInput(true);
    steps_.configurePointerGestures();
    steps_.startTools();
    refreshOpenSettings();
    if (openControlCenter) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        scheduler_.after(kControlCenterAfterSetup, [weak] {
            if (auto self = weak.lock()) self->steps_.openControlCenter();
        });
    }
}

// Runs on each tool change, so a divider that has just been switched on gets its callback here.
void AppDelegate::toolsChanged() {
    steps_.refreshShortcuts();
    if (steps_.dividerRunning()) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        steps_.setDividerChangedCallback([weak] {
            if (auto self = weak.lock()) self->refreshOpenSettings();
        });
    }
    refreshOpenSettings();
}

void AppDelegate::accessibilityChanged() {
    // One task per notification, nothing coalesced; a gone delegate still asks the setup
    // window to re-read the permissions.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Taken as a plain pointer because the refresh must run without the delegate too; the steps
    // therefore have to outlive the scheduled task.
    AppSteps* steps = &steps_;
    scheduler_.after(kAccessibilityResyncDelay, [weak, steps] {
        auto self = weak.lock();
        if (self) {
            self->resyncKeyboardHub();
            steps->syncSecureInput(true);
            steps->configurePointerGestures();
            self->refreshOpenSettings();
        }
        steps->postOnboardingRefresh();
    });
}

void AppDelegate::willSleep() {
    steps_.stopMeetingRecording();
    if (steps_.dictationActive()) steps_.cancelDictation();
}

void AppDelegate::didWake() { steps_.checkForUpdatesIfDue(); }

}  // namespace app
