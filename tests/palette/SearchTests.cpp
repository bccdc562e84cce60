#include <gtest/gtest.h>

#include "palette/Search.h"

namespace palette {
namespace {

Entry entry(std::string title, std::string category = "Tools", std::vector<std::string> keywords = {},
            std::string subtitle = "") {
    Entry e;
    e.id = title;
    e.title = std::move(title);
    e.subtitle = std::move(subtitle);
    e.category = std::move(category);
    e.keywords = std::move(keywords);
    return e;
}

// The score of the one entry against the query; none when a token misses it.
std::optional<std::int64_t> scoreOf(const Entry& e, std::string_view query) {
    std::vector<Entry> one{e};
    auto ranked = SearchIndex(one).rank(query);
    if (ranked.empty()) return std::nullopt;
    return ranked[0].score;
}

TEST(PaletteSearch, ScoresEachTokenByTheFirstRuleThatHolds) {
    auto pause = entry("Pause clipboard history", "Tools", {"clipboard", "privacy", "secret", "password"},
                       "Temporarily stop recording copies while handling secrets");
    auto thumbs = entry("Switch Super+Tab to List view", "Switcher", {"super", "tab", "preview", "grid"},
                        "Toggle between compact window rows and visual previews");
    auto quitGuard = entry("Turn off Super+Q protection", "General", {"quit", "accidental", "guard", "protect"});
    auto page = entry("Open Keep Awake settings", "Settings", {"preferences", "config", "settings", "keep awake"});
    auto shelf = entry("Shelf", "Tools", {"files", "drag"}, "Collect files in a floating window");
    struct Case {
        const Entry& e;
        std::string_view query;
        std::optional<std::int64_t> score;
    };
    for (auto [e, query, score] : std::initializer_list<Case>{
             {pause, "pause clip", 56 + 44 + 4},
             {pause, "  PAUSE   Clip ", 104},
             {shelf, "shelf", 80 + 4},          // the whole title
             {shelf, "she", 56 + 4},            // the title begins with it
             {thumbs, "switch", 56 + 4},
             {thumbs, "super", 44 + 4},         // "+" and spaces split the title into words
             {thumbs, "tab", 42 + 4},
             {thumbs, "to", 40 + 4},
             {thumbs, "list", 38 + 4},
             {thumbs, "view", 38 + 4},          // every word from the fifth on earns 38
             {quitGuard, "q", 40 + 4},          // "q" is the fourth word of "turn off super q protection"
             {thumbs, "witch", 24 + 4},         // inside the title: 24 even though no keyword is longer
             {thumbs, "grid", 26 + 4},          // a keyword equals it
             {thumbs, "prev", 20 + 4},          // a keyword begins with it
             {thumbs, "switcher", 18 + 4},      // not in the title: the category begins with it
             {quitGuard, "era", 14 + 4},        // "general" contains it
             {quitGuard, "cident", 12 + 4},     // inside a keyword
             {thumbs, "compact", 8 + 4},        // only in the subtitle
             {thumbs, "swlv", 4 + 4},           // scattered through the title
             {thumbs, "cmpct", std::nullopt},   // scattered only through the subtitle
             {page, "awake", 42},               // a settings page earns no bonus
             {page, "SETTINGS", 40},            // the fourth word
             {pause, "pause zzz", std::nullopt},  // every token must match
             {shelf, "shelf shelf", 80 + 80 + 4},  // a repeated token counts twice
         }) {
        SCOPED_TRACE(query);
        EXPECT_EQ(scoreOf(e, query), score);
    }
}

TEST(PaletteSearch, EqualScoresKeepCatalogueOrderAndBlankQueriesListEverything) {
    std::vector<Entry> catalogue{entry("Open Tools settings", "Settings"), entry("Hide menu bar icons"),
                                 entry("Open File shelf"), entry("Open Clipboard history"),
                                 entry("Open Display controls", "Tools")};
    SearchIndex index(catalogue);
    auto ids = [&](std::string_view q) {
        std::vector<std::string> out;
        for (auto r : index.rank(q)) out.push_back(catalogue[r.index].id);
        return out;
    };
    // Four entries begin with "open": the settings one lacks the bonus and drops to the end.
    EXPECT_EQ(ids("open"), (std::vector<std::string>{"Open File shelf", "Open Clipboard history",
                                                     "Open Display controls", "Open Tools settings"}));
    for (auto blank : {"", "   ", "\t\n "}) {
        SCOPED_TRACE(blank);
        EXPECT_EQ(index.rank(blank).size(), catalogue.size());
        EXPECT_EQ(ids(blank).front(), "Open Tools settings");
    }
}

TEST(PaletteSearch, ComparesWholeCharactersAfterFullLowercase) {
    std::string composed = "Caf\u00e9 Bar", decomposed = "Cafe\u0301 Bar";
    struct Case {
        std::string title;
        std::string_view query;
        std::optional<std::int64_t> score;
    };
    for (const auto& [title, query, score] : std::initializer_list<Case>{
             {composed, "cafe", std::nullopt},       // no folding of accents
             {decomposed, "cafe", std::nullopt},     // the "e" is part of the accented character
             {decomposed, "caf\u00e9", 56 + 4},      // the same character however it is written
             {composed, "cafe\u0301", 56 + 4},
             {composed, "CAF\u00c9", 56 + 4},
             {"\u0130stanbul", "i\u0307stanbul", 80 + 4},  // "İ" lowercases to i with a dot above
             {"\u0130stanbul", "istanbul", std::nullopt},
             {"Stra\u00dfe", "STRASSE", std::nullopt},     // lowercase, not case folding
             {"\u05e9\u05dc\u05d5\u05dd world", "\u05e9\u05dc", 56 + 4},
         }) {
        SCOPED_TRACE(query);
        EXPECT_EQ(scoreOf(entry(title), query), score);
    }
}

TEST(PaletteSearch, HostileQueriesAnswerWithoutFailing) {
    std::vector<Entry> catalogue;
    for (int i = 0; i < 60; ++i)
        catalogue.push_back(entry("Entry " + std::to_string(i) + " \u00e9t\u00e9", i % 5 ? "Tools" : "Settings",
                                  {"keyword", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629"}));
    SearchIndex index(catalogue);
    std::string tenThousand;
    for (int i = 0; i < 10000; ++i) tenThousand += static_cast<char>('a' + i % 26);
    std::string spaced;
    for (int i = 0; i < 2500; ++i) spaced += "e\u0301 ";
    for (const std::string& q : {tenThousand, spaced, std::string("\x01\x02\x1b[31m\x7f entry"),
                                 std::string("\xff\xfe\xc3"), std::string("a\0b", 3), std::string(5000, ' '),
                                 std::string("\u0627\u0644\u0639"), std::string("\u202eyrtne"),
                                 std::string("\u0301\u0301\u0301"), std::string("\u0130\u0130"),
                                 std::string("e\u0301\u0302\u0303\u0304\u0305")}) {
        auto ranked = index.rank(q);
        EXPECT_LE(ranked.size(), catalogue.size());
    }
    EXPECT_EQ(index.rank("\u0627\u0644\u0639").size(), catalogue.size());  // an Arabic keyword begins with it
    EXPECT_TRUE(index.rank("\x01 entry").empty());  // a control character is a token of its own
}

}  // namespace
}  // namespace palette
