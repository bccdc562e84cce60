#pragma once
// The settings window's switcher, snapping, general and tools pages. Each control writes its
// setting through the setting's owner (or, for the switcher's plain switches, straight to the
// defaults its owner reads), then rebuilds the page where the page shows the consequence.
#include <functional>
#include <optional>
#include <string>

#include "windows/ui/SettingsWindow.h"

namespace base {
class Defaults;
}
namespace settings {
struct SettingsRuntime;
}
namespace switcher {
class QuitGuard;
}
namespace platform {
class Trust;
class DesktopEntries;
}  // namespace platform

namespace windows::ui {

struct StandardPagesContext {
    base::Defaults& defaults;
    settings::SettingsRuntime& settings;
    switcher::QuitGuard& quitGuard;
    platform::Trust* trust = nullptr;
    platform::DesktopEntries* entries = nullptr;

    std::function<bool()> screenCaptureAllowed;
    // The keyboard hub follows "useSwitcher".
    std::function<void()> syncSwitcher;
    std::function<void()> toggleThumbnails;
    std::function<void()> requestScreenRecording;
    std::function<void()> relaunch;
    // The "Window layouts" detail window.
    std::function<void()> openLayouts;
    std::function<void()> openToolOptions;
    std::function<void()> openQuitGuardExclusions;
    std::function<void()> openWelcome;
    std::function<void()> openUpdates;
    std::function<void()> openEnergy;
    std::function<bool()> dividerCollapsed;
    std::string version;
};

// Adds the four pages to the host.
void addStandardPages(SettingsWindowHost& host, StandardPagesContext context);

// The key names of the shortcut stored for `actionId` when it is bound to that action; empty otherwise.
std::vector<std::string> boundKeyNames(const settings::SettingsRuntime& settings, const std::string& actionId);

}  // namespace windows::ui
