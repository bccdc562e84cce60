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

AppDelegate::AppDelegate(base::Scheduler& scheduler, platform::Desktop desktop, AppServices& services,
                         std::map<std::string, std::string> environment)
    : scheduler_(scheduler), desktop_(desktop), services_(services), environment_(std::move(environment)) {}

void AppDelegate::didFinishLaunching() {
    if (launched_) return;
    launched_ = true;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto withSelf = [weak](auto member) {
        return [weak, member](auto&&... args) {
            if (auto self = weak.lock()) ((*self).*member)(std::forward<decltype(args)>(args)...);
        };
    };

    services_.installMainMenu();
    services_.migrateOnboardingState();
    services_.createStatusMenu();
    services_.wirePaletteCallbacks([weak](std::optional<std::string> page) {
        if (auto self = weak.lock()) self->services_.openSettings(page);
    });
    services_.wireSetupCallbacks(withSelf(&AppDelegate::setupFinished), [weak] {
        if (auto self = weak.lock()) self->services_.openSettings(std::nullopt);
    });
    services_.setToolChangeCallback(withSelf(&AppDelegate::toolsChanged));
    services_.startTools();
    services_.observeSleepAndWake(withSelf(&AppDelegate::willSleep), withSelf(&AppDelegate::didWake));
    scheduler_.after(kUpdateCheckDelay, withSelf(&AppDelegate::didWake));

    auto skip = environment_.find("LARKSPIN_SKIP_AUTO_AWAKE");
    if (skip == environment_.end() || skip->second != "1") services_.restoreKeepAwakeSession();

    resyncKeyboardHub();
    services_.configurePointerGestures();
    services_.syncAwakeRules();
    services_.resumeLayoutSync();
    services_.observeAccessibilityChanges(withSelf(&AppDelegate::accessibilityChanged));
    if (services_.onboardingShouldShow(environment_)) services_.showOnboarding();

    if (desktop_.terminationSignals) {
        desktop_.terminationSignals->install([weak](int signal) {
            base::log("signal {} received; quitting", signal);
            if (auto self = weak.lock()) self->services_.quitApplication();
        });
    }
}

void AppDelegate::willTerminate() {
    if (terminated_) return;
    terminated_ = true;
    services_.stopLoadWatch();
    if (services_.dictationActive()) services_.cancelDictation();
    services_.clearPointerGestures();
    services_.stopKeyboardHub();
    services_.restoreSystemSwitcherHotKeys();
    services_.stopMeetingRecording();
    services_.stopTools();
    services_.endKeepAwakeForQuit();
}

void AppDelegate::openSettingsFromMenu() { services_.openSettings(std::nullopt); }

void AppDelegate::openLinks(const std::vector<std::string>& links) {
    for (auto& link : links) services_.openLink(link);
}

void AppDelegate::reopen() {
    if (services_.dividerRunning()) services_.revealDividerItems();
    services_.openSettings(std::nullopt);
}

void AppDelegate::resyncKeyboardHub() {
    bool trusted = desktop_.trust && desktop_.trust->isTrusted();
    bool hasTap = services_.keyboardHubHasTap();
    if (trusted && hasTap) {
        services_.reenableKeyboardTap();
        services_.syncSecureInput(true);
    } else if (trusted) {
        services_.startKeyboardHub();
    } else if (hasTap) {
        services_.stopKeyboardHub();
    }
}

void AppDelegate::refreshOpenSettings() {
    if (services_.settingsWindowOpen()) services_.redisplaySettingsPage();
}

void AppDelegate::setupFinished(bool openControlCenter) {
    resyncKeyboardHub();
    services_.syncSecureInput(true);
    services_.configurePointerGestures();
    services_.startTools();
    refreshOpenSettings();
    if (openControlCenter) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        scheduler_.after(kControlCenterAfterSetup, [weak] {
            if (auto self = weak.lock()) self->services_.openControlCenter();
        });
    }
}

void AppDelegate::toolsChanged() {
    services_.refreshShortcuts();
    if (services_.dividerRunning()) {
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        services_.setDividerChangedCallback([weak] {
            if (auto self = weak.lock()) self->refreshOpenSettings();
        });
    }
    refreshOpenSettings();
}

void AppDelegate::accessibilityChanged() {
    // One task per notification, nothing coalesced; a gone delegate still asks the setup
    // window to re-read the permissions.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    AppServices* services = &services_;
    scheduler_.after(kAccessibilityResyncDelay, [weak, services] {
        auto self = weak.lock();
        if (self) {
            self->resyncKeyboardHub();
            services->syncSecureInput(true);
            services->configurePointerGestures();
            self->refreshOpenSettings();
        }
        services->postOnboardingRefresh();
    });
}

void AppDelegate::willSleep() {
    services_.stopMeetingRecording();
    if (services_.dictationActive()) services_.cancelDictation();
}

void AppDelegate::didWake() { services_.checkForUpdatesIfDue(); }

}  // namespace app
