#pragma once
// The desktop tools' own settings, written by the tool options form and read by the tools.
#include <cstdint>
#include <string>

#include "base/Setting.h"

namespace settings {

// Comma-separated application identifiers whose copies the clipboard history ignores.
inline constexpr base::Setting<std::string> kClipboardIgnored{"clipboard.ignored", ""};
// Unpinned clips are kept on disk across launches.
inline constexpr base::Setting<bool> kClipboardPersistUnpinned{"clipboard.persistUnpinned", true};
inline constexpr base::Setting<bool> kClipboardStripFormatting{"clipboard.stripFormatting", false};
// One of the picker's formats ("hex", "rgb", "hsl", "swiftUI").
inline constexpr base::Setting<std::string> kColorPickerFormat{"colorPicker.format", "hex"};
// Seconds before the divider hides the icons again; 0 hides them only by hand.
inline constexpr base::Setting<std::int64_t> kDividerDelay{"divider.delay", 0};
inline constexpr base::Setting<bool> kDividerCollapsed{"divider.collapsed", false};
inline constexpr base::Setting<bool> kShelfAutoClear{"shelf.autoClear", true};

}  // namespace settings
