#pragma once
// The settings window's general and tools pages. Each control writes its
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
enum class DesktopTool;
}
namespace switcher {
class SwitcherRuntime;
}
namespace platform {
class Trust;
class DesktopEntries;
}  // namespace platform

namespace windows::ui {

struct StandardPagesContext {
    base::Defaults& defaults;
    settings::SettingsRuntime& settings;
    // Its quit guard.
    switcher::SwitcherRuntime& switcher;
    platform::Trust* trust = nullptr;
    platform::DesktopEntries* entries = nullptr;

    // Runs a catalogue action: the "Window layouts" and "Energy use" windows are
    // "settings.layouts" and "settings.energy".
    std::function<void(const std::string& id)> runAction;
    std::function<void()> openToolOptions;
    std::function<void()> openQuitGuardExclusions;
    std::function<void()> openWelcome;
    std::function<void()> openUpdates;
    std::function<bool()> dividerCollapsed;
    std::string version;
};

// Adds the two pages to the host.
void addStandardPages(SettingsWindowHost& host, StandardPagesContext context);

// Kept here for the pages that name it from the window's side.
using settings::ui::boundKeyNames;

}  // namespace windows::ui
