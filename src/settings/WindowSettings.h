#pragma once
// The switcher and snapping switches. The switcher, snapping, the settings window, the tray
// menu and first-run setup all read or write them in the standard user defaults.
#include <algorithm>
#include <array>
#include <cstdint>

#include "base/Setting.h"

namespace settings {

// Super-Tab opens Brisklet's own switcher instead of the window manager's.
inline constexpr base::Setting<bool> kUseSwitcher{"useSwitcher", true};
// The switcher shows a grid of live thumbnails instead of a list.
inline constexpr base::Setting<bool> kShowThumbnails{"showThumbnails", true};
// The snapping shortcuts are active; the layout menu and other entries snap either way.
inline constexpr base::Setting<bool> kSnapShortcuts{"snapShortcuts", true};
inline constexpr base::Setting<bool> kIncludeMinimized{"includeMinimized", true};
inline constexpr base::Setting<bool> kIncludeHidden{"includeHidden", true};

// How long Super-Tab waits before the panel shows; only the offered choices count.
inline constexpr std::array<std::int64_t, 5> kOfferedPanelDelaysMS{0, 75, 150, 250, 400};
inline constexpr base::Setting<std::int64_t> kPanelDelayMS{
    "panelDelayMS", 150, [](const std::int64_t& ms) { return std::ranges::find(kOfferedPanelDelaysMS, ms) != kOfferedPanelDelaysMS.end(); }};

}  // namespace settings
