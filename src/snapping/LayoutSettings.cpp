/*
 * Builds the choices, rows and edited copies a settings page works from, without drawing or saving
 * anything. The list functions turn the snap actions, the action catalogue and the record's zones
 * into pairs of stored value and shown text, with zones after the actions. The edit functions
 * change a copy and return it, so the record passed in stays as it was until a caller assigns the
 * result.
 */
#include "snapping/LayoutSettings.h"

#include <algorithm>
#include <array>

#include "settings/ActionIds.h"
#include "snapping/SnapAction.h"

namespace snapping {

std::vector<Choice> gestureChoices(std::string_view rowTitle) {
    std::vector<Choice> choices{{"Off", ""}};
    // Decided by the exact start of the row's title, letter case included, so rewording a row can
    // take this choice away from it.
    if (rowTitle.starts_with("Right-click")) choices.push_back({"Show layout menu", "menu"});
    for (SnapAction action : allSnapActions())
        if (action != SnapAction::restore)
            choices.push_back({std::string(title(action)), std::string(identifier(action))});
    return choices;
}

const std::vector<Choice>& previewColors() {
    static const std::vector<Choice> colors{{"Accent", "Accent"}, {"Green", "Green"}, {"Orange", "Orange"}, {"None", "None"}};
    return colors;
}

const std::vector<Choice>& pointerKeyChoices() {
    // Shown as PC keyboards name the keys; stored as the layouts file has always kept them,
    // one symbol per key (U+2303 Ctrl, U+2325 Alt, U+2318 Super).
    static const std::vector<Choice> keys{{"Ctrl+Alt", "\u2303\u2325"},
                                          {"Super+Ctrl", "\u2303\u2318"},
                                          {"Super+Alt", "\u2325\u2318"},
                                          {"Super+Ctrl+Alt", "\u2303\u2325\u2318"}};
    return keys;
}

std::string displayLabel(int display) {
    return display == 0 ? "Current display" : "Display " + std::to_string(display) + " from the left";
}

std::vector<settings::LayoutMenuEntry> layoutMenuEntries(const Layouts& layouts) {
    // Stays empty when there are no zones; the emptiness test below then keeps an empty text from
    // counting as a match.
    std::string firstZone = layouts.zones.empty() ? std::string() : layouts.zones.front().id;
    std::vector<settings::LayoutMenuEntry> entries;
    for (auto& [id, title] : layouts.actions()) {
        if (id == "topLeft" || id == "firstThird" || id == "topThird" || id == "center" ||
            (!firstZone.empty() && id == firstZone))
            entries.push_back({.separator = true});
        entries.push_back({.id = id, .title = title});
    }
    return entries;
}

std::vector<std::pair<std::string, std::string>> commandRows(const Layouts& layouts,
                                                             const settings::ActionCatalogue& catalogue) {
    std::vector<std::pair<std::string, std::string>> rows;
    // The palette's key is set here too, first, under a title that says what it opens.
    if (catalogue.find(settings::action::palette))
        rows.emplace_back(std::string(settings::action::palette), "Quick Actions palette");
    for (const auto* action : catalogue.grouped()) rows.emplace_back(action->id, action->title);
    for (const Zone& z : layouts.zones) rows.emplace_back(z.id, z.name);
    return rows;
}

std::map<std::string, std::string> restoredShortcuts(const Layouts& layouts, const settings::ActionCatalogue& catalogue) {
    auto restored = layouts.shortcuts;
    // Entries whose key is a zone's id go first, then the catalogue's defaults are written. With
    // {zone: A, center: B, tool: C} and a default D for center, the result is {center: D, tool:
    // C}.
    std::erase_if(restored, [&](const auto& entry) { return layouts.zone(entry.first) != nullptr; });
    for (const auto& action : catalogue.actions()) {
        if (action.group != settings::action::windowLayoutsGroup) continue;
        // No default means no entry at all, not an entry with an empty text.
        if (action.defaultShortcut.empty())
            restored.erase(action.id);
        else
            restored[action.id] = action.defaultShortcut;
    }
    return restored;
}

Layouts withoutShortcut(Layouts layouts, const std::string& id) {
    layouts.shortcuts.erase(id);
    return layouts;
}

// Leaves the shortcut table alone, so an entry under this id would outlive the zone unless it was
// taken out first. An unknown id gives back an equal record.
Layouts withoutZone(Layouts layouts, const std::string& id) {
    std::erase_if(layouts.zones, [&](const Zone& z) { return z.id == id; });
    return layouts;
}

}  // namespace snapping
