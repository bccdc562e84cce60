#pragma once
// A subsystem that lives only in the tests: one setting, one action, one tray row, one link
// and one settings page, each added through its registry and taken away when it goes. The
// wiring test joins it to the program to show that a subsystem plugs in from its own folder.
#include "base/Defaults.h"

namespace settings {
struct SettingsRuntime;
}

namespace tally {

inline constexpr base::Setting<bool> kTallyOn{"tallyOn", false};

class TallyRuntime {
public:
    explicit TallyRuntime(settings::SettingsRuntime& settings);
    ~TallyRuntime();
    TallyRuntime(const TallyRuntime&) = delete;
    TallyRuntime& operator=(const TallyRuntime&) = delete;

private:
    settings::SettingsRuntime& settings_;
};

}  // namespace tally
