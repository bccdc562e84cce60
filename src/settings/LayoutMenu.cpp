#include "settings/LayoutMenu.h"

#include "settings/KeyNames.h"

namespace settings {

std::vector<LayoutMenuEntry> LayoutMenu::build() const {
    const auto& layouts = preferences_.layouts();
    const auto& bindings = preferences_.bindings();
    std::string firstZone = layouts.zones.empty() ? std::string() : layouts.zones.front().id;
    std::vector<LayoutMenuEntry> entries;
    for (auto& [id, title] : layouts.actions()) {
        if (id == "topLeft" || id == "firstThird" || id == "topThird" || id == "center" ||
            (!firstZone.empty() && id == firstZone))
            entries.push_back({true, {}, {}});
        LayoutMenuEntry item{false, id, title};
        if (auto text = layouts.shortcuts.find(id); text != layouts.shortcuts.end() && !text->second.empty()) {
            if (auto s = Shortcut::parse(text->second)) {
                auto bound = bindings.find(*s);
                if (bound != bindings.end() && bound->second == id) {
                    auto shown = keyNameString(text->second);
                    item.title += "   " + (shown.empty() ? text->second : shown);
                }
            }
        }
        entries.push_back(std::move(item));
    }
    return entries;
}

void LayoutMenu::popup(Selection selection) {
    selection_ = std::move(selection);
    if (presenter_) {
        auto chosen = presenter_->popUp(build());
        if (chosen) apply(*chosen);
    }
    selection_ = nullptr;
}

void LayoutMenu::apply(const std::string& id) {
    if (selection_) {
        auto handler = selection_;
        handler(id);
    } else if (snap_) {
        snap_(id);
    }
}

}  // namespace settings
