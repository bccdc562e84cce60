/*
 * Builds the layout menu's entries, shows them through the presenter and routes the choice to a
 * one-shot handler or to the default snap.
 */
#include "settings/LayoutMenu.h"

#include "settings/KeyNames.h"

namespace settings {

std::vector<LayoutMenuEntry> LayoutMenu::build() const {
    if (!entries_) return {};
    auto entries = entries_();
    const auto& shortcuts = preferences_.shortcuts();
    const auto& bindings = preferences_.bindings();
    for (auto& item : entries) {
        if (item.separator) continue;
        auto text = shortcuts.find(item.id);
        if (text == shortcuts.end() || text->second.empty()) continue;
        if (auto s = Shortcut::parse(text->second)) {
            auto bound = bindings.find(*s);
            // A text in the table may have lost its shortcut to another action, so the title gets
            // it only when the bindings lead back to this entry.
            if (bound != bindings.end() && bound->second == item.id) {
                auto shown = keyNameString(text->second);
                item.title += "   " + (shown.empty() ? text->second : shown);
            }
        }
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
        // Runs a copy, so a handler that opens the menu again does not replace the function being
        // executed.
        auto handler = selection_;
        handler(id);
    } else if (snap_) {
        snap_(id);
    }
}

}  // namespace settings
