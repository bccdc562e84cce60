/*
 * Checks the written form of shortcuts in three directions: text to a Shortcut with
 * Shortcut::parse, a key code and modifier flags to text with Shortcut::canonical, and a table of
 * action ids and texts to bindings with settings::bindingsOf. A Shortcut here is a key code plus a
 * set of flags; a double-tapped modifier has a negative code and no flags. The tests share no
 * state, and the first two directions are joined by a round trip, where parse must read back what
 * canonical wrote.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "ModifierFlags.h"
#include "settings/Shortcut.h"

using settings::Bindings;
using settings::Shortcut;

namespace {
using namespace settings_test;

// Letter case, spaces and the order of modifiers make no difference: three spellings of Command,
// Option and Left all give code 123 with cmd | opt. A repeated modifier is accepted when the pair
// is the whole text, so "cmd+cmd" gives -55, while a third cmd or a further key makes it a
// refusal.
TEST(ShortcutGrammar, ParsesAndRefuses) {
    struct Case {
        const char* text;
        // An empty optional means that parse must refuse the text.
        std::optional<Shortcut> expected;
    };
    // An ordinary key needs cmd, ctrl or opt: "shift+a" and "fn+a" are refused, while a function
    // key stands alone. Some chords stay reserved until another modifier joins them, as "cmd+q" is
    // refused but "cmd+shift+q" gives code 12.
    const Case cases[] = {
        {"cmd+opt+left", Shortcut{123, cmd | opt}},
        {"Cmd + Opt + Left", Shortcut{123, cmd | opt}},
        {"opt+cmd+left", Shortcut{123, cmd | opt}},
        {"cmd+cmd", Shortcut{-55, 0}},
        {"fn+fn", Shortcut{-63, 0}},
        {"shift+shift", Shortcut{-56, 0}},
        {"ctrl+ctrl", Shortcut{-59, 0}},
        {"OPT+OPT", Shortcut{-58, 0}},
        {"cmd+cmd+cmd", std::nullopt},
        {"cmd+shift+shift", std::nullopt},
        {"a+a", std::nullopt},
        {"f5", Shortcut{96, 0}},
        {"shift+f5", Shortcut{96, shift}},
        {"key122", Shortcut{122, 0}},  // F1 written by number needs no modifier either
        {"f", std::nullopt},
        {"shift+a", std::nullopt},
        {"a", std::nullopt},
        {"cmd+key10", Shortcut{10, cmd}},
        {"cmd+\xC2\xA7", Shortcut{10, cmd}},
        {"cmd+key128", std::nullopt},
        {"cmd+key48", std::nullopt},
        {"cmd+key53", std::nullopt},
        {"cmd+key-1", std::nullopt},
        {"cmd+key", std::nullopt},
        {"cmd+key55", std::nullopt},  // a modifier key by number
        {"cmd+key57", std::nullopt},  // Caps Lock
        {"cmd+key99999999999999999999", std::nullopt},
        {"cmd+q", std::nullopt},
        {"cmd+shift+q", Shortcut{12, cmd | shift}},
        {"ctrl+cmd+q", Shortcut{12, cmd | ctrl}},
        {"opt+q", Shortcut{12, opt}},
        {"fn+a", std::nullopt},
        {"cmd+tab", std::nullopt},
        {"cmd+", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"cmd+opt+cmd+left", std::nullopt},
        {"cmd\t+left", std::nullopt},  // only U+0020 is removed
        {"ctrl+shift+cmd+f12", Shortcut{111, cmd | ctrl | shift}},
        // Ctrl+Alt+F1 to F12 switch to a text console before any program sees them.
        {"ctrl+opt+f1", std::nullopt},
        {"ctrl+opt+cmd+f12", std::nullopt},
        {"ctrl+opt+shift+f1", Shortcut{122, ctrl | opt | shift}},
        {"ctrl+opt+f13", Shortcut{105, ctrl | opt}},
        {"ctrl+f1", Shortcut{122, ctrl}},
        {"cmd+opt+space", Shortcut{49, cmd | opt}},
        {"ctrl+numenter", Shortcut{76, ctrl}},
        {"opt+\\", Shortcut{42, opt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Shortcut::parse(c.text), c.expected);
    }
}

// The two key tables have to grow together, so a key added to one of them alone breaks one of the
// equal counts. Code 57, Caps Lock, must stay out of the modifier names.
TEST(ShortcutGrammar, TablesHaveTheirSizes) {
    EXPECT_EQ(Shortcut::keys().size(), 98u);
    EXPECT_EQ(Shortcut::codeToCanonical().size(), 98u);
    EXPECT_EQ(Shortcut::modifierKeyNames().size(), 9u);
    EXPECT_FALSE(Shortcut::modifierKeyNames().contains(57));
}

TEST(ShortcutGrammar, CanonicalTextOfAKeyPress) {
    struct Case {
        std::int64_t code;
        std::uint64_t flags;
        std::optional<std::string> text;
    };
    // Canonical refuses what parse refuses: code 12 with cmd alone is "cmd+q" and gives no text.
    // The modifiers come out in a fixed order whatever the flags, with cmd last.
    const Case cases[] = {
        {123, cmd | opt, "opt+cmd+left"},
        {123, ctrl | shift | cmd, "ctrl+shift+cmd+left"},
        {123, cmd | opt | 0x10000 | 0x800000, "opt+cmd+left"},  // Caps Lock and Fn ignored
        {0, 0, std::nullopt},
        {0, shift, std::nullopt},
        {12, cmd, std::nullopt},
        {48, cmd, std::nullopt},
        {53, cmd, std::nullopt},
        {55, cmd, std::nullopt},
        {96, 0, "f5"},
        {10, cmd, "cmd+\xC2\xA7"},
        {127, cmd, std::nullopt},  // no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Shortcut::canonical(c.code, c.flags), c.text);
    }
    // Every named key written canonically parses back to itself.
    for (const auto& [name, code] : Shortcut::keys()) {
        // Both flags are set because a letter needs a modifier and cmd alone would meet reserved
        // chords such as "cmd+q".
        auto text = Shortcut::canonical(code, ctrl | cmd);
        if (!text) continue;  // Command-Control-Q stays valid; only refused codes are missing
        EXPECT_EQ(Shortcut::parse(*text), (Shortcut{code, ctrl | cmd})) << name;
    }
}

// Left and right spell the same chord in a different order, so neither gets it. The unreadable
// text and the empty one bind nothing either, which leaves one of the five rows.
TEST(ShortcutGrammar, ClashesBindNothing) {
    settings::ShortcutTable table{{"left", "cmd+opt+left"},
                                  {"right", "opt+cmd+left"},
                                  {"up", "cmd+opt+up"},
                                  {"down", "not a shortcut"},
                                  {"palette", ""}};
    auto b = settings::bindingsOf(table);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_FALSE(b.contains(Shortcut{123, cmd | opt}));
    EXPECT_EQ(b.at(Shortcut{126, cmd | opt}), "up");
}

}  // namespace
