#pragma once
// What the application delegate asks of the rest of the program. Each call stands for one
// step of starting, running or stopping; the assembly of the program overrides the steps
// whose tools are part of the build, and the rest do nothing.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace app {

class AppServices {
public:
    virtual ~AppServices() = default;

    // Launch.
    virtual void installMainMenu() {}
    virtual void migrateOnboardingState() {}
    virtual void createStatusMenu() {}
    virtual void wirePaletteCallbacks(std::function<void(std::optional<std::string> page)> openSettings) {}
    virtual void wireSetupCallbacks(std::function<void(bool openControlCenter)> onFinish,
                                    std::function<void()> onOpenSettings) {}
    virtual void setToolChangeCallback(std::function<void()> onChange) {}
    virtual void startTools() {}
    virtual void observeSleepAndWake(std::function<void()> willSleep, std::function<void()> didWake) {}
    virtual void checkForUpdatesIfDue() {}
    virtual void restoreKeepAwakeSession() {}
    virtual void configurePointerGestures() {}
    virtual void syncAwakeRules() {}
    virtual void resumeLayoutSync() {}
    virtual void observeAccessibilityChanges(std::function<void()> changed) {}
    virtual bool onboardingShouldShow(const std::map<std::string, std::string>& environment) { return false; }
    virtual void showOnboarding() {}

    // The keyboard hub.
    virtual bool keyboardHubHasTap() { return false; }
    virtual void reenableKeyboardTap() {}
    virtual void startKeyboardHub() {}
    virtual void stopKeyboardHub() {}
    virtual void syncSecureInput(bool force) {}

    // Running.
    virtual void refreshShortcuts() {}
    virtual bool dividerRunning() { return false; }
    virtual void setDividerChangedCallback(std::function<void()> changed) {}
    virtual void revealDividerItems() {}
    virtual bool settingsWindowOpen() { return false; }
    virtual void redisplaySettingsPage() {}
    virtual void openSettings(std::optional<std::string> page) {}
    virtual void openControlCenter() {}
    virtual void postOnboardingRefresh() {}
    virtual bool dictationActive() { return false; }
    virtual void cancelDictation() {}
    virtual void stopMeetingRecording() {}
    virtual void openLink(const std::string& link) {}

    // Quitting.
    virtual void stopLoadWatch() {}
    virtual void clearPointerGestures() {}
    virtual void restoreSystemSwitcherHotKeys() {}
    virtual void stopTools() {}
    virtual void endKeepAwakeForQuit() {}
    // Asks the application's main loop to end; the delegate's `willTerminate` follows.
    virtual void quitApplication() {}
};

}  // namespace app
