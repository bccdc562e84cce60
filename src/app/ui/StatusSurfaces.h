#pragma once
// The tray menu, the tray icon's state and the settings window, wired to the running
// program's parts.
#include <functional>
#include <memory>

#include "app/StatusMenu.h"
#include "windows/ControlCenter.h"
#include "windows/ui/SettingsWindow.h"

namespace updates::ui {
class UpdatesViews;
}

namespace app {
class Assembly;
}

namespace app::ui {

class TrayShell;

struct StatusSurfaces {
    ~StatusSurfaces() {
        if (stopListing) stopListing();
    }
    windows::ui::SettingsWindowHost settings;
    std::unique_ptr<StatusMenu> menu;
    // The tray dashboard a plain click opens.
    std::unique_ptr<windows::ControlCenterController> controlCenter;
    // The updates view and the feedback form, in their detail windows.
    std::shared_ptr<updates::ui::UpdatesViews> updatesViews;
    // Lists the pages subsystems' views added into `settings`; stops when the surfaces go.
    std::function<void()> addedPages;
    std::function<void()> stopListing;
};

// Builds the surfaces, hands the menu to the shell and the window to the assembly's steps,
// and has Keep Awake changes redraw the icon and an open settings window.
std::unique_ptr<StatusSurfaces> makeStatusSurfaces(Assembly& assembly, TrayShell& shell);

}  // namespace app::ui
