/*
 * Keeps the settings pages sorted by place, so that windowKey can take a typed number as a row of
 * that list, and decides which keys close the window.
 */
#include "windows/SettingsPages.h"

#include <algorithm>
#include <charconv>

namespace windows {

void SettingsPages::add(PageInfo page) {
    std::erase_if(pages_, [&](const PageInfo& p) { return p.id == page.id; });
    // A page lands after those of equal place: with places 0, 4 and 5, a new 4 becomes the third
    // row.
    auto at = std::ranges::upper_bound(pages_, page.place, {}, &PageInfo::place);
    pages_.insert(at, std::move(page));
}

void SettingsPages::remove(const std::string& id) {
    std::erase_if(pages_, [&](const PageInfo& p) { return p.id == id; });
}

// The pointer holds only until the next add or remove, which can move the elements.
const PageInfo* SettingsPages::find(const std::string& id) const {
    auto it = std::ranges::find(pages_, id, &PageInfo::id);
    return it == pages_.end() ? nullptr : &*it;
}

const PageInfo* SettingsPages::atPlace(int place) const {
    auto it = std::ranges::find(pages_, place, &PageInfo::place);
    return it == pages_.end() ? nullptr : &*it;
}

WindowKey windowKey(const SettingsPages& pages, bool ctrlOnly, bool escape, const std::string& text) {
    if (escape) return {WindowKey::Kind::close, {}};
    if (!ctrlOnly) return {};
    if (text == "w" || text == "W") return {WindowKey::Kind::close, {}};
    // An optional sign, then digits: a whole decimal number.
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return {};
    int n = 0;
    // from_chars accepts a minus but no plus, so a plus is skipped. "-2" parses and then fails the
    // range test below; a number too large for int is an error and selects nothing.
    auto [end, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return {};
    // The keys follow the sidebar's rows, whichever pages the build has.
    if (n >= 1 && static_cast<std::size_t>(n) <= pages.pages().size())
        return {WindowKey::Kind::page, pages.pages()[static_cast<std::size_t>(n - 1)].id};
    return {};
}

}  // namespace windows
