#pragma once
// The page that edits the applications whose Cmd-Q is never guarded ("Quit Guard
// exclusions" in the detail-window host).
#include <QWidget>

#include "platform/Apps.h"
#include "platform/InstalledApps.h"
#include "settings/ExclusionPicker.h"
#include "switcher/QuitGuard.h"

namespace switcher::ui {

inline constexpr const char* kQuitGuardExclusionsTitle = "Quit Guard exclusions";

// `apps` offers the running applications; without `installed` no application can be added
// from its file and listed identifiers name themselves.
QWidget* makeQuitGuardExclusionSettings(QuitGuard& guard, const platform::Apps& apps,
                                        const platform::InstalledApps* installed, settings::AppInfoCache& appInfo,
                                        QWidget* parent = nullptr);

}  // namespace switcher::ui
