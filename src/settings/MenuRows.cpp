/*
 * Stores menu rows and submenu titles with their owners, and calls their read functions at each
 * request, so nothing shown is cached.
 */
#include "settings/MenuRows.h"

namespace settings {

void MenuRows::add(MenuRow row, const void* owner) { rows_.emplace_back(std::move(row), owner); }

void MenuRows::removeOwnedBy(const void* owner) {
    std::erase_if(rows_, [owner](const auto& r) { return r.second == owner; });
    std::erase_if(titles_, [owner](const Title& t) { return t.owner == owner; });
}

void MenuRows::setTitle(MenuPlace place, std::function<std::string()> title, const void* owner) {
    // One title per place: a new one replaces the old, whoever owned it, and removing the new
    // owner does not bring the old one back.
    std::erase_if(titles_, [place](const Title& t) { return t.place == place; });
    titles_.push_back({place, std::move(title), owner});
}

std::optional<std::string> MenuRows::title(MenuPlace place) const {
    for (auto& t : titles_)
        if (t.place == place && t.read) return t.read();
    return std::nullopt;
}

std::vector<MenuRows::Shown> MenuRows::shown(MenuPlace place) const {
    std::vector<Shown> out;
    for (const auto& [row, owner] : rows_) {
        // A row without a read function is skipped like one that reads as none.
        if (row.place != place || !row.read) continue;
        if (auto text = row.read()) out.push_back({std::move(*text), row.run, row.separatorBefore});
    }
    return out;
}

}  // namespace settings
