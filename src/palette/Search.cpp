/*
 * Prepares lowercased, character-split copies of the catalogue's texts and scores them against the
 * words of a query. The constructor fills prepared_ in catalogue order, so a position there is
 * also the index that rank() reports. rank() cuts the query up with queryTokens(), asks
 * tokenScore() about one word after another, and sorts the entries that no word ruled out. Entries
 * and query both go through text::lower, so differently cased or composed spellings can meet.
 */
#include "palette/Search.h"

#include <algorithm>

namespace palette {

namespace {

// The points of each rule, tested in this order; the first that holds counts.
constexpr std::int64_t kWholeTitle = 80, kTitlePrefix = 56, kFirstWordPrefix = 46, kLaterWordFloor = 38,
                       kTitleContains = 24, kKeywordEquals = 26, kKeywordPrefix = 20, kCategoryPrefix = 18,
                       kCategoryContains = 14, kKeywordContains = 12, kSubtitleContains = 8, kScattered = 4;
// Added once for an entry that every token matched, unless it is a settings entry.
constexpr std::int64_t kNotSettingsBonus = 4;

}  // namespace

std::vector<text::Characters> queryTokens(std::string_view query) {
    auto trimmed = text::trim(query);
    if (trimmed.empty()) return {};
    return text::Characters(text::lower(trimmed)).split(text::isWhitespace);
}

SearchIndex::SearchIndex(std::span<const Entry> catalogue) {
    prepared_.reserve(catalogue.size());
    for (const auto& e : catalogue) {
        Prepared p;
        std::string title = text::lower(e.title);
        // Copied before title is moved into p.title below; the keywords are then appended here.
        std::string match = title;
        for (const auto& k : e.keywords) {
            std::string keyword = text::lower(k);
            match += ' ';
            match += keyword;
            p.keywords.emplace_back(std::move(keyword));
        }
        p.title = text::Characters(std::move(title));
        // Cut at punctuation as well as spaces, unlike the query: "wi-fi" gives the title words
        // "wi" and "fi" but stays one query token.
        p.titleWords = p.title.split([](std::string_view c) { return !text::isLetterOrNumber(c); });
        p.subtitle = text::Characters(text::lower(e.subtitle));
        p.category = text::Characters(text::lower(e.category));
        p.settingsCategory = p.category.text() == "settings";
        p.matchText = text::Characters(std::move(match));
        prepared_.push_back(std::move(p));
    }
}

std::int64_t SearchIndex::tokenScore(const Prepared& p, const text::Characters& token) {
    if (p.title.equals(token)) return kWholeTitle;
    if (p.title.startsWith(token)) return kTitlePrefix;
    // Later words earn two points less each, down to the floor: 46, 44, 42, 40, then 38 from the
    // fifth word on. In "move window left", "left" has k = 2 and earns 42.
    for (std::size_t k = 0; k < p.titleWords.size(); ++k)
        if (p.titleWords[k].startsWith(token))
            return std::max(kFirstWordPrefix - 2 * static_cast<std::int64_t>(k), kLaterWordFloor);
    if (p.title.contains(token)) return kTitleContains;
    auto anyKeyword = [&](auto test) { return std::ranges::any_of(p.keywords, test); };
    if (anyKeyword([&](const auto& k) { return k.equals(token); })) return kKeywordEquals;
    if (anyKeyword([&](const auto& k) { return k.startsWith(token); })) return kKeywordPrefix;
    if (p.category.startsWith(token)) return kCategoryPrefix;
    if (p.category.contains(token)) return kCategoryContains;
    if (anyKeyword([&](const auto& k) { return k.contains(token); })) return kKeywordContains;
    if (p.subtitle.contains(token)) return kSubtitleContains;
    // One token may start in the title and finish in a keyword, since matchText runs through both.
    if (p.matchText.containsInOrder(token)) return kScattered;
    return 0;
}

std::vector<Ranked> SearchIndex::rank(std::string_view query) const {
    std::vector<Ranked> out;
    auto tokens = queryTokens(query);
    if (tokens.empty()) {
        out.reserve(prepared_.size());
        for (std::size_t i = 0; i < prepared_.size(); ++i) out.push_back({i, 0});
        return out;
    }
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
        const auto& p = prepared_[i];
        std::int64_t score = 0;
        bool all = true;
        for (const auto& token : tokens) {
            auto points = tokenScore(p, token);
            // Every rule is worth more than 0, so 0 can only mean that no rule held.
            if (points == 0) {
                all = false;
                break;
            }
            score += points;
        }
        if (!all) continue;
        // For "move left" and the title "Move Window Left", 56 + 42 gives 98, and 102 with the
        // bonus.
        if (!p.settingsCategory) score += kNotSettingsBonus;
        out.push_back({i, score});
    }
    // Stable: equal scores keep catalogue order.
    std::ranges::stable_sort(out, [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    return out;
}

}  // namespace palette
