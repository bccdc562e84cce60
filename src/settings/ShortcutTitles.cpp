#include "settings/ShortcutTitles.h"

#include <utility>

#include "settings/ActionIds.h"
#include "snapping/SnapAction.h"

namespace settings {

std::string commandTitle(std::string_view id, const snapping::Layouts& layouts) {
    static const std::pair<std::string_view, std::string_view> fixed[] = {
        {action::palette, "Quick Actions"},
        {action::dictate, "Dictation"},
        {action::awake, "Keep Awake"},
        {action::display, "Keep display awake"},
        {action::layouts, "Open layout menu"},
        {action::ocr, "Capture text from screen (OCR)"},
        {action::colorPicker, "Pick color from screen"},
        {action::plainPaste, "Paste as plain text"},
        {action::mediaStudio, "Image & Media Studio"},
        {"tool.clipboard", "Clipboard history"},
        {"tool.shelf", "File shelf"},
        {"tool.divider", "Show or hide tray icons"},
        {"tool.displays", "Display controls"},
    };
    for (const auto& [key, title] : fixed)
        if (key == id) return std::string(title);
    if (auto action = snapping::snapActionFrom(id)) return std::string(snapping::title(*action));
    for (const auto& zone : layouts.zones)
        if (zone.id == id) return zone.name;
    return std::string(id);
}

std::optional<std::string> conflictOwner(std::string_view text, std::string_view excluding,
                                         const snapping::Layouts& layouts, const std::set<DesktopTool>& enabled) {
    auto wanted = Shortcut::parse(text);
    if (!wanted) return std::nullopt;
    for (const auto& [id, stored] : layouts.shortcuts) {
        if (id == excluding) continue;
        if (auto tool = desktopToolForIdentifier(id); tool && !enabled.contains(*tool)) continue;
        if (auto s = Shortcut::parse(stored); s && *s == *wanted) return commandTitle(id, layouts);
    }
    return std::nullopt;
}

}  // namespace settings
