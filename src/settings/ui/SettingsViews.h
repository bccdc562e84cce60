#pragma once
// The settings subsystem's views as the program uses them, behind a header without Qt: the
// detail-window host, the recorder's event hooks, the layout menu at the pointer and the tool
// options window. Made by the program's assembly once the application object exists.
#include <memory>
#include <string>

#include "platform/Apps.h"
#include "platform/InstalledApps.h"
#include "settings/SettingsRuntime.h"
#include "settings/ToolOptions.h"

namespace settings::ui {

class Details;

class SettingsViews {
public:
    // The tool options' exclusion picker lists `apps` (absent: none running) and names them
    // from `installed` (absent: by their identifiers, without icons).
    SettingsViews(SettingsRuntime& runtime, const platform::Apps* apps, const platform::InstalledApps* installed);
    ~SettingsViews();
    SettingsViews(const SettingsViews&) = delete;
    SettingsViews& operator=(const SettingsViews&) = delete;

    // Shows the "Tool options" detail window.
    void showToolOptions();
    Details& details();
    // Deletes every detail window and what they let go of: at the end of the program, before the
    // runtimes they show go.
    void closeDetails();

private:
    struct Windows;
    std::unique_ptr<Windows> windows_;
};

}  // namespace settings::ui
