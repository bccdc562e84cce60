/*
 * Finds the first other command, in identifier order, whose shortcut equals the given one.
 */
#include "settings/ShortcutTitles.h"

namespace settings {

std::optional<std::string> conflictOwner(std::string_view text, std::string_view excluding,
                                         const std::map<std::string, std::string>& shortcuts,
                                         const std::set<DesktopTool>& enabled, const ActionCatalogue& catalogue) {
    auto wanted = Shortcut::parse(text);
    if (!wanted) return std::nullopt;
    for (const auto& [id, stored] : shortcuts) {
        if (id == excluding) continue;
        if (auto tool = desktopToolForIdentifier(id); tool && !enabled.contains(*tool)) continue;
        // Parsed shortcuts are compared rather than texts, so two spellings of one shortcut
        // conflict, and a stored text that does not parse conflicts with nothing.
        if (auto s = Shortcut::parse(stored); s && *s == *wanted) return catalogue.title(id);
    }
    return std::nullopt;
}

}  // namespace settings
