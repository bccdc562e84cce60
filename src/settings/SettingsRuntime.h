#pragma once
// The settings subsystem's shared objects as the running program holds them: the tool
// registry, the settings store, the shortcut dispatcher, the recorder coordinator and the
// layout menu, wired to each other. The program's assembly makes one and hooks the actions of
// other tools into `dispatcher.actions()`.
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "settings/LayoutMenu.h"
#include "settings/Preferences.h"
#include "settings/ShortcutDispatcher.h"
#include "settings/ShortcutRecorderCoordinator.h"
#include "settings/Toolbox.h"

namespace settings {

struct SettingsRuntime {
    SettingsRuntime(base::Scheduler& scheduler, base::Defaults& defaults);
    SettingsRuntime(const SettingsRuntime&) = delete;
    SettingsRuntime& operator=(const SettingsRuntime&) = delete;

    base::Scheduler& scheduler;
    base::Defaults& defaults;
    Toolbox toolbox;
    Preferences preferences;
    ShortcutDispatcher dispatcher;
    ShortcutRecorderCoordinator recorder;
    LayoutMenu layoutMenu;
};

// Until a tool's own module is part of the build it runs as a placeholder that opens nothing.
std::unique_ptr<DesktopModule> placeholderTool(DesktopTool tool);

}  // namespace settings
