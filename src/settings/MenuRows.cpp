#include "settings/MenuRows.h"

namespace settings {

void MenuRows::add(MenuRow row, const void* owner) { rows_.emplace_back(std::move(row), owner); }

void MenuRows::removeOwnedBy(const void* owner) {
    std::erase_if(rows_, [owner](const auto& r) { return r.second == owner; });
}

std::vector<MenuRows::Shown> MenuRows::shown(MenuPlace place) const {
    std::vector<Shown> out;
    for (const auto& [row, owner] : rows_) {
        if (row.place != place || !row.read) continue;
        if (auto text = row.read()) out.push_back({std::move(*text), row.run});
    }
    return out;
}

}  // namespace settings
