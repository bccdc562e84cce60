#pragma once
// Who already uses a shortcut: what the recorder and the shortcut fields tell the user while a
// shortcut is edited. Titles are the action catalogue's.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "settings/ActionCatalogue.h"
#include "settings/Toolbox.h"

namespace settings {

// The title of another command whose stored text parses to the same shortcut as `text`,
// skipping `excluding` and the tools that are off; none for an invalid text.
std::optional<std::string> conflictOwner(std::string_view text, std::string_view excluding,
                                         const std::map<std::string, std::string>& shortcuts,
                                         const std::set<DesktopTool>& enabled, const ActionCatalogue& catalogue);

}  // namespace settings
