#pragma once
// Clipboard items as Quick Actions entries: what the palette's typed query finds in the
// running history, newest and pinned first as the history's own search orders them. Each
// entry pastes its item into the application in front through "clipboard.select".
#include <string_view>
#include <vector>

#include "clipboard/ClipboardHistory.h"
#include "settings/PaletteRows.h"

namespace clipboard {

// The catalogue action that writes the history item named by the argument "id" back to the
// pasteboard and pastes it where the user works.
inline constexpr std::string_view kSelectAction = "clipboard.select";

// Every item of the history matching `query`, in the history's order.
std::vector<settings::PaletteItem> paletteMatches(const ClipboardHistory& history, std::string_view query);

}  // namespace clipboard
