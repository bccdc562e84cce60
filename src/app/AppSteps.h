#pragma once
// The steps of starting, running and quitting the program that the application delegate
// takes, in its order. The assembly adds the handlers of the subsystems in the build; a step
// none of them handles logs once that its part is not in this build. A new subsystem adds
// handlers to the steps it takes part in and needs no step of its own.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/Step.h"

namespace app {

struct AppSteps {
    using Callback = std::function<void()>;
    using OpenSettings = std::function<void(std::optional<std::string> page)>;

    // Launch.
    Step<void()> installMainMenu{"The main menu"};
    Step<void()> migrateOnboardingState{"Onboarding"};
    Step<void()> createStatusMenu{"The status menu"};
    Step<void(OpenSettings)> wirePaletteCallbacks{"Quick Actions"};
    Step<void(std::function<void(bool openControlCenter)> onFinish, Callback onOpenSettings)> wireSetupCallbacks{
        "The setup window"};
    Step<void(Callback onChange)> setToolChangeCallback{"The desktop tools"};
    Step<void()> startTools{"The desktop tools"};
    Step<void(Callback willSleep, Callback didWake)> observeSleepAndWake{"Sleep and wake handling"};
    Step<void()> checkForUpdatesIfDue{"The update check"};
    Step<void()> restoreKeepAwakeSession{"Keep Awake"};
    Step<void()> configurePointerGestures{"Window snapping"};
    Step<void()> syncAwakeRules{"Keep Awake rules"};
    Step<void()> resumeLayoutSync{"Layout sync"};
    Step<void(Callback changed)> observeAccessibilityChanges{"Following the window-control permission"};
    Step<bool(const std::map<std::string, std::string>& environment)> onboardingShouldShow{"Onboarding"};
    Step<void()> showOnboarding{"The setup window"};

    // The keyboard hub.
    Step<bool()> keyboardHubHasTap{"The keyboard hub"};
    Step<void()> reenableKeyboardTap{"The keyboard hub"};
    Step<void()> startKeyboardHub{"The keyboard hub"};
    Step<void()> stopKeyboardHub{"The keyboard hub"};
    Step<void(bool force)> syncSecureInput{"The keyboard hub"};

    // Running.
    Step<void()> refreshShortcuts{"Global shortcuts"};
    Step<bool()> dividerRunning{"The tray divider"};
    Step<void(Callback changed)> setDividerChangedCallback{"The tray divider"};
    Step<void()> revealDividerItems{"The tray divider"};
    Step<bool()> settingsWindowOpen{"The settings window"};
    Step<void()> redisplaySettingsPage{"The settings window"};
    Step<void(std::optional<std::string> page)> openSettings{"The settings window"};
    Step<void()> openControlCenter{"The control center"};
    Step<void()> postOnboardingRefresh{"The setup window"};
    Step<bool()> dictationActive{"Dictation"};
    Step<void()> cancelDictation{"Dictation"};
    Step<void()> stopMeetingRecording{"Meeting recording"};
    Step<void(const std::string& link)> openLink{"Links"};

    // Quitting.
    Step<void()> stopLoadWatch{"Keep Awake"};
    Step<void()> clearPointerGestures{"Window snapping"};
    Step<void()> restoreSystemSwitcherHotKeys{"The switcher"};
    Step<void()> stopTools{"The desktop tools"};
    Step<void()> endKeepAwakeForQuit{"Keep Awake"};
    // Asks the application's main loop to end; the delegate's `willTerminate` follows.
    Step<void()> quitApplication{"The main loop"};
};

}  // namespace app
