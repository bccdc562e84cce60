#pragma once
// The switcher and snapping switches that several tools read. Every read goes to the user
// defaults, so a value written anywhere counts at the next read; nothing is cached.
#include "base/Defaults.h"
#include "settings/WindowSettings.h"

namespace switcher {

class WindowPreferences {
public:
    explicit WindowPreferences(const base::Defaults& defaults) : defaults_(defaults) {}

    bool snapShortcuts() const { return defaults_.get(settings::kSnapShortcuts); }
    bool useSwitcher() const { return defaults_.get(settings::kUseSwitcher); }
    bool showThumbnails() const { return defaults_.get(settings::kShowThumbnails); }
    bool includeMinimized() const { return defaults_.get(settings::kIncludeMinimized); }
    bool includeHidden() const { return defaults_.get(settings::kIncludeHidden); }
    // How long Super-Tab waits before the panel shows.
    int delayMS() const { return static_cast<int>(defaults_.get(settings::kPanelDelayMS)); }

private:
    const base::Defaults& defaults_;
};

}  // namespace switcher
