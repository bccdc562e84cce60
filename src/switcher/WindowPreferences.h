#pragma once
// The switcher and snapping switches that several tools read. Every read goes to the user
// defaults, so a value written anywhere counts at the next read; nothing is cached.
#include <array>

#include "base/Defaults.h"

namespace switcher {

class WindowPreferences {
public:
    explicit WindowPreferences(const base::Defaults& defaults) : defaults_(defaults) {}

    bool snapShortcuts() const { return flag("snapShortcuts"); }
    bool useSwitcher() const { return flag("useSwitcher"); }
    bool showThumbnails() const { return flag("showThumbnails"); }
    bool includeMinimized() const { return flag("includeMinimized"); }
    bool includeHidden() const { return flag("includeHidden"); }

    // How long Cmd-Tab waits before the panel shows; only the offered choices count.
    int delayMS() const {
        static constexpr std::array allowed{0, 75, 150, 250, 400};
        auto v = defaults_.integer("panelDelayMS");
        for (int a : allowed)
            if (v && *v == a) return a;
        return 150;
    }

private:
    // Absent or not convertible to a Boolean reads as on.
    bool flag(const char* key) const { return defaults_.boolean(key).value_or(true); }
    const base::Defaults& defaults_;
};

}  // namespace switcher
