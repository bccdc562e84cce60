#pragma once
// A global shortcut: a key code with a modifier mask, or a double tap of one modifier key.
//
// Stored as text: lower-case tokens joined by "+", modifiers first in any order and the key
// last ("cmd+opt+left"); a key may be written "key" and its decimal code ("cmd+key10"); a
// modifier named twice is a double tap of it ("cmd+cmd"). Invalid texts are kept where they
// are stored but bind nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Keys.h"

namespace settings {

struct Shortcut {
    // The virtual key code (0...127); for a double tap the negative of the modifier's code.
    std::int64_t key = 0;
    // Only Command, Option, Control and Shift ever appear; empty for a double tap.
    std::uint64_t mask = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
    friend auto operator<=>(const Shortcut&, const Shortcut&) = default;

    bool isDoubleTap() const { return key < 0; }

    // The shortcut a text stands for, or none when the grammar refuses it.
    static std::optional<Shortcut> parse(std::string_view text);
    // The canonical text of a key press (ctrl, opt, shift, cmd, then the key), or none
    // when the press cannot be a shortcut.
    static std::optional<std::string> canonical(std::int64_t keyCode, std::uint64_t modifiers);

    // Name tables, built once.
    static const std::vector<std::pair<std::string_view, std::uint64_t>>& modifiers();
    static const std::vector<std::pair<std::string_view, std::int64_t>>& doubleTaps();
    // Key code of a modifier key (both sides) to its token; Caps Lock is not in it.
    static const std::unordered_map<std::int64_t, std::string_view>& modifierKeyNames();
    static const std::vector<std::pair<std::string_view, std::int64_t>>& keys();
    static const std::unordered_map<std::int64_t, std::string_view>& codeToCanonical();

    // The lower-case tokens of a text, spaces dropped, split at "+"; empty for a blank text.
    // Never validates: what is shown of a stored text starts here (see KeyNames.h).
    static std::vector<std::string> textTokens(std::string_view text);
    // The message for a combination the desktop keeps for itself, or none.
    static std::optional<std::string> dangerousSystemShortcutReason(std::int64_t keyCode, std::uint64_t modifiers);
};

// The four flags a shortcut may hold (Shift, Control, Option, Command).
inline constexpr std::uint64_t kShortcutModifierMask = platform::modifier::relevantMask;

struct ShortcutHash {
    std::size_t operator()(const Shortcut& s) const noexcept {
        return std::hash<std::int64_t>()(s.key) * 31u ^ std::hash<std::uint64_t>()(s.mask);
    }
};

// Action identifier to shortcut text, as the layouts record stores it.
using ShortcutTable = std::map<std::string, std::string>;
// Shortcut to action identifier: what a pressed key is looked up in.
using Bindings = std::unordered_map<Shortcut, std::string, ShortcutHash>;

// The bindings of a table: unparsable texts bind nothing, and a shortcut held by two or more
// identifiers binds none of them, so a clash disables every party to it.
Bindings bindingsOf(const ShortcutTable& table);
// The same over any sequence of (identifier, text) pairs.
template <typename Range>
Bindings bindingsOfEntries(const Range& entries) {
    std::unordered_map<Shortcut, std::pair<std::string, int>, ShortcutHash> holders;
    for (const auto& [id, text] : entries) {
        auto s = Shortcut::parse(text);
        if (!s) continue;
        auto [it, fresh] = holders.try_emplace(*s, std::string(id), 1);
        if (!fresh) ++it->second.second;
    }
    Bindings out;
    out.reserve(holders.size());
    for (auto& [s, holder] : holders)
        if (holder.second == 1) out.emplace(s, std::move(holder.first));
    return out;
}

std::string toLowerAscii(std::string_view text);

}  // namespace settings
