/*
 * Turns a text of identifiers into a list and back, and edits such texts. Adding and removing both
 * parse, change the list and join it again, so their result comes out with uniform separators and
 * without duplicates, even when the id itself changes nothing.
 */
#include "settings/BundleList.h"

#include <unordered_set>

#include "settings/Shortcut.h"

namespace settings::BundleList {

namespace {
bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Strips white space at both ends but stops at a comma.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSeparator(s.front()) && s.front() != ',') s.remove_prefix(1);
    while (!s.empty() && isSeparator(s.back()) && s.back() != ',') s.remove_suffix(1);
    return s;
}
}  // namespace

std::vector<std::string> parse(std::string_view text) {
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSeparator(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isSeparator(text[i])) ++i;
        auto item = trim(text.substr(start, i - start));
        // Empty only when separators run to the end of the text, where the loop then stops.
        if (item.empty()) continue;
        // The lower-case form decides what is a duplicate while the spelling found is kept:
        // "com.a.One COM.A.ONE" gives just "com.a.One".
        if (seen.insert(toLowerAscii(item)).second) out.emplace_back(item);
    }
    return out;
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += ", ";
        out += id;
    }
    return out;
}

std::string adding(std::string_view id, std::string_view text) {
    auto trimmed = trim(id);
    // A blank id returns the text untouched, without the tidying that parsing and joining would
    // bring.
    if (trimmed.empty()) return std::string(text);
    auto ids = parse(text);
    auto key = toLowerAscii(trimmed);
    bool present = false;
    for (const auto& existing : ids)
        if (toLowerAscii(existing) == key) present = true;
    if (!present) ids.emplace_back(trimmed);
    return join(ids);
}

std::string removing(std::string_view id, std::string_view text) {
    auto key = toLowerAscii(id);
    std::vector<std::string> kept;
    for (auto& existing : parse(text))
        if (toLowerAscii(existing) != key) kept.push_back(std::move(existing));
    return join(kept);
}

}  // namespace settings::BundleList
