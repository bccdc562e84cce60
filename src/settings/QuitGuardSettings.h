#pragma once
// The quit guard's settings. Besides the guard itself, the settings window, the tray menu and
// first-run setup read and write them in the standard user defaults.
#include <string>

#include "base/Setting.h"

namespace settings {

// Super-Q is guarded.
inline constexpr base::Setting<bool> kBlockCmdQ{"blockCmdQ", false};
// "block" blocks Super-Q; anything else, or nothing, means it quits when held.
inline constexpr base::Setting<std::string> kQuitGuardMode{"quitGuardMode", "hold"};
// Comma-separated application identifiers the guard leaves alone.
inline constexpr base::Setting<std::string> kQuitGuardExcluded{"quitGuardExcluded", ""};

}  // namespace settings
