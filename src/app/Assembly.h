#pragma once
// The running program's parts, made once at start and wired to the delegate's steps.
// Each tool joins here: its shared object is made in the constructor and the steps that
// concern it are overridden below.
#include <functional>
#include <memory>

#include "app/AppServices.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Desktop.h"

namespace settings {
struct SettingsRuntime;
namespace ui {
class SettingsViews;
}
}  // namespace settings
namespace awake {
class Awake;
}
namespace snapping {
class Snapper;
class PointerLayouts;
}

namespace switcher {
class Switcher;
class QuitGuard;
class Thumbnails;
}  // namespace switcher

namespace app {

struct SnappingParts;
struct SwitcherParts;

// The steps that need the Qt frame of the program (menus, tray, quitting).
struct ShellHooks {
    std::function<void()> installMainMenu;
    std::function<void()> createStatusItem;
    std::function<void()> quit;
};

class Assembly : public AppServices {
public:
    Assembly(base::Scheduler& scheduler, base::Defaults& defaults, platform::Desktop desktop, ShellHooks shell);
    ~Assembly() override;

    void installMainMenu() override;
    void createStatusMenu() override;
    void quitApplication() override;
    void migrateOnboardingState() override;
    bool onboardingShouldShow(const std::map<std::string, std::string>& environment) override;
    // Settings, shortcuts and the desktop tool registry.
    void setToolChangeCallback(std::function<void()> onChange) override;
    void startTools() override;
    void stopTools() override;
    void refreshShortcuts() override;
    // The store, registry, dispatcher (for the keyboard hub) and recorder coordinator.
    settings::SettingsRuntime& settings() { return *settings_; }
    // The detail-window host, the recorder's event hooks, the layout menu and the tool options.
    settings::ui::SettingsViews& settingsViews() { return *settingsViews_; }
    // Keep Awake: the session engine (start, stop, toggle, presets), its policy and the CPU watch.
    void restoreKeepAwakeSession() override;
    void stopLoadWatch() override;
    void endKeepAwakeForQuit() override;
    awake::Awake& awake() { return *awake_; }
    // Window snapping: the engine (Snapper::perform for shortcuts, menus, palette) and the
    // pointer gestures, configured from the settings store's layouts record.
    void configurePointerGestures() override;
    void clearPointerGestures() override;
    snapping::Snapper& snapper();
    snapping::PointerLayouts& pointerLayouts();

    // The keyboard hub with the Cmd-Tab switcher, the quit guard and the thumbnails.
    bool keyboardHubHasTap() override;
    void reenableKeyboardTap() override;
    void startKeyboardHub() override;
    void stopKeyboardHub() override;
    void syncSecureInput(bool force) override;
    void restoreSystemSwitcherHotKeys() override;
    ::switcher::Switcher& keyboardHub();
    ::switcher::QuitGuard& quitGuard();
    ::switcher::Thumbnails& thumbnails();
    // The quit guard's exclusions page, in its detail window.
    void showQuitGuardExclusions();
    // Quits and starts again, so that newly granted window capture reaches the thumbnails.
    void relaunchForThumbnails();

    base::Scheduler& scheduler() { return scheduler_; }
    base::Defaults& defaults() { return defaults_; }
    platform::Desktop desktop() const { return desktop_; }

private:
    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    platform::Desktop desktop_;
    ShellHooks shell_;
    std::unique_ptr<settings::SettingsRuntime> settings_;
    std::unique_ptr<settings::ui::SettingsViews> settingsViews_;
    std::unique_ptr<awake::Awake> awake_;
    void wireSnapping();  // SnappingAssembly.cpp
    std::unique_ptr<SnappingParts> snapping_;
    void wireSwitcher();  // SwitcherAssembly.cpp
    std::unique_ptr<SwitcherParts> switcher_;
};

}  // namespace app
