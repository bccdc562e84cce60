#pragma once
// Names for the commands behind action identifiers, and who already uses a shortcut: what the
// recorder and the shortcut fields tell the user while a shortcut is edited.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "settings/Toolbox.h"
#include "snapping/Layouts.h"

namespace settings {

// The title of the command behind an action identifier; an unknown identifier is its own title.
std::string commandTitle(std::string_view id, const snapping::Layouts& layouts);

// The title of another command whose stored text parses to the same shortcut as `text`,
// skipping `excluding` and the tools that are off; none for an invalid text.
std::optional<std::string> conflictOwner(std::string_view text, std::string_view excluding,
                                         const snapping::Layouts& layouts, const std::set<DesktopTool>& enabled);

}  // namespace settings
