#pragma once
// Settings as the program runs it: the tool registry, the settings store, the action
// catalogue every subsystem adds its actions to, the shortcut dispatcher that runs them, the
// recorder coordinator and the layout menu, and the tray menu rows subsystems add. The program, the tests and the benchmarks make it
// the same way; the runtimes of other subsystems take it by reference.
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "keyboard/KeyboardHub.h"
#include "settings/ActionCatalogue.h"
#include "settings/LayoutMenu.h"
#include "settings/LinkRoutes.h"
#include "settings/MenuRows.h"
#include "settings/PaletteRows.h"
#include "settings/Preferences.h"
#include "settings/SettingsPageList.h"
#include "settings/ShortcutDispatcher.h"
#include "settings/ShortcutKeys.h"
#include "settings/ShortcutRecorderCoordinator.h"
#include "settings/Toolbox.h"

namespace settings {

// Settings talks to no platform interface: only to the main-thread scheduler and the store.
struct SettingsNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    // Absent: the shortcuts see no keys (tests that press them through the dispatcher).
    keyboard::KeyboardHub* keyboard = nullptr;
};

// Until a tool's own module is part of the build it runs as a placeholder that opens nothing.
std::unique_ptr<DesktopModule> placeholderTool(DesktopTool tool);

struct SettingsRuntime {
    explicit SettingsRuntime(SettingsNeeds needs, Toolbox::Factory tools = &placeholderTool);
    ~SettingsRuntime();
    SettingsRuntime(const SettingsRuntime&) = delete;
    SettingsRuntime& operator=(const SettingsRuntime&) = delete;

    base::Scheduler& scheduler;
    base::Defaults& defaults;
    ActionCatalogue catalogue;
    // Rows with a state of their own that subsystems add to the tray menu.
    MenuRows menuRows;
    // The entries subsystems add to the Quick Actions palette.
    PaletteRows paletteRows;
    // What links from other applications ask for, added by the runtimes that answer them.
    LinkRoutes links;
    // The settings window's pages that subsystems' views add.
    SettingsPageList pages;
    Toolbox toolbox;
    Preferences preferences;
    ShortcutDispatcher dispatcher;
    ShortcutRecorderCoordinator recorder;
    LayoutMenu layoutMenu;
    // The shortcuts' stage of the keyboard hub, when there is a hub.
    std::unique_ptr<ShortcutKeys> shortcutKeys;
    // Shows a one-line notice of what an action did where the palette runs it; set by the
    // palette's runtime while it lives, empty without one.
    std::function<void(const std::string&)> showNotice;

    // Runs a catalogue action as a menu row or a page's button does: one that opens a window
    // waits for the next turn; one that no runtime added is logged as not in this build.
    void run(std::string_view id, const ActionArgs& args = {});

private:
    keyboard::KeyboardHub* keyboard_;
};

}  // namespace settings
