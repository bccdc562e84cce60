/*
 * Collects palette entries from two kinds of source, placed rows and query searches, each stored
 * with its owner for later removal. Both are asked anew on each call, and their answers are moved
 * into one flat list.
 */
#include "settings/PaletteRows.h"

#include <algorithm>

namespace settings {

void PaletteRows::add(PaletteRow row, const void* owner) { rows_.emplace_back(std::move(row), owner); }

void PaletteRows::add(PalettePlace place, std::function<std::optional<PaletteItem>()> read, const void* owner) {
    // Wraps the single optional entry as a list of one or none, so read handles one kind of row.
    add({place,
         [read = std::move(read)]() -> std::vector<PaletteItem> {
             if (auto item = read()) return {std::move(*item)};
             return {};
         }},
        owner);
}

void PaletteRows::addMatches(PaletteMatches find, const void* owner) { matches_.emplace_back(std::move(find), owner); }

void PaletteRows::removeOwnedBy(const void* owner) {
    std::erase_if(rows_, [owner](const auto& r) { return r.second == owner; });
    std::erase_if(matches_, [owner](const auto& m) { return m.second == owner; });
}

std::vector<PaletteItem> PaletteRows::read() const {
    std::vector<const PaletteRow*> rows;
    // The pointers refer into rows_, so a row's read function must not add or remove rows while
    // this runs.
    for (const auto& [row, owner] : rows_) rows.push_back(&row);
    // Sorts by the enum's order; being stable, it keeps the order of adding within a place.
    std::ranges::stable_sort(rows, {}, [](const PaletteRow* r) { return static_cast<int>(r->place); });
    std::vector<PaletteItem> out;
    for (const auto* row : rows) {
        if (!row->read) continue;
        for (auto& item : row->read()) out.push_back(std::move(item));
    }
    return out;
}

std::vector<PaletteItem> PaletteRows::matches(std::string_view query, std::size_t perSource) const {
    std::vector<PaletteItem> out;
    for (const auto& [find, owner] : matches_) {
        if (!find) continue;
        auto found = find(query);
        if (found.size() > perSource) found.resize(perSource);
        for (auto& item : found) out.push_back(std::move(item));
    }
    return out;
}

}  // namespace settings
