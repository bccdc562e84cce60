#pragma once
// The page that edits the applications whose Cmd-Q is never guarded ("Quit Guard
// exclusions" in the detail-window host).
#include <QWidget>

#include "platform/Desktop.h"
#include "settings/ExclusionPicker.h"
#include "switcher/QuitGuard.h"

namespace switcher::ui {

inline constexpr const char* kQuitGuardExclusionsTitle = "Quit Guard exclusions";

QWidget* makeQuitGuardExclusionSettings(QuitGuard& guard, platform::Desktop desktop, settings::AppInfoCache& appInfo,
                                        QWidget* parent = nullptr);

}  // namespace switcher::ui
