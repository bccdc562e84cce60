#include "snapping/LayoutSettings.h"

#include <algorithm>
#include <array>

#include "snapping/SnapAction.h"

namespace snapping {

std::vector<Choice> gestureChoices(std::string_view rowTitle) {
    std::vector<Choice> choices{{"Off", ""}};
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

std::vector<std::pair<std::string, std::string>> commandRows(const Layouts& layouts) {
    std::vector<std::pair<std::string, std::string>> rows{{"palette", "Quick Actions palette"},
                                                          {"layouts", "Open layout menu"}};
    auto actions = layouts.actions();
    rows.insert(rows.end(), actions.begin(), actions.end());
    return rows;
}

std::map<std::string, std::string> restoredShortcuts(const std::map<std::string, std::string>& current) {
    static constexpr std::array<std::string_view, 8> kept{"tool.clipboard", "tool.shelf", "tool.divider",
                                                          "tool.displays",  "awake",      "display",
                                                          "dictate",        "palette"};
    auto restored = Layouts::freshShortcuts();
    for (auto id : kept) {
        std::string key(id);
        if (auto it = current.find(key); it != current.end())
            restored[key] = it->second;
        else
            restored.erase(key);
    }
    return restored;
}

Layouts withoutShortcut(Layouts layouts, const std::string& id) {
    layouts.shortcuts.erase(id);
    return layouts;
}

Layouts withoutZone(Layouts layouts, const std::string& id) {
    std::erase_if(layouts.zones, [&](const Zone& z) { return z.id == id; });
    return layouts;
}

}  // namespace snapping
