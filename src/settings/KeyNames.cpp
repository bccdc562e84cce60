/*
 * Turns a stored shortcut text, or a key code with a modifier mask, into the names a reader sees.
 * The text is split into tokens, modifiers are emitted in table order rather than text order, and
 * the last token is named as the key. The key code overload first builds such a text and then
 * takes the same path, so both forms read alike.
 */
#include "settings/KeyNames.h"

#include <algorithm>
#include <unordered_map>

#include "settings/Shortcut.h"

namespace settings {

namespace {

constexpr std::string_view kTwice = "\u00D72";  // ×2

// The modifier tokens in the order PC keyboards name them.
constexpr std::pair<std::string_view, std::string_view> kModifierNames[] = {
    {"cmd", "Super"}, {"ctrl", "Ctrl"}, {"opt", "Alt"}, {"shift", "Shift"}, {"fn", "Fn"}};

const std::unordered_map<std::string_view, std::string_view>& keyCapNames() {
    static const std::unordered_map<std::string_view, std::string_view> names{
        {"left", "Left"}, {"right", "Right"}, {"up", "Up"}, {"down", "Down"}, {"space", "Space"},
        {"return", "Enter"}, {"delete", "Backspace"}, {"forwarddelete", "Delete"}, {"home", "Home"},
        {"end", "End"}, {"tab", "Tab"}, {"escape", "Esc"}, {"pageup", "Page Up"}, {"pagedown", "Page Down"}, {"backtick", "`"},
        {"num0", "Num 0"}, {"num1", "Num 1"}, {"num2", "Num 2"}, {"num3", "Num 3"}, {"num4", "Num 4"},
        {"num5", "Num 5"}, {"num6", "Num 6"}, {"num7", "Num 7"}, {"num8", "Num 8"}, {"num9", "Num 9"},
        {"numdecimal", "Num ."}, {"nummultiply", "Num *"}, {"numplus", "Num +"}, {"numclear", "Clear"},
        {"numdivide", "Num /"}, {"numenter", "Num Enter"}, {"numminus", "Num -"}, {"numequals", "Num ="}};
    return names;
}

std::string upper(std::string_view s) {
    std::string out(s);
    // Changes ASCII letters alone; the bytes of other UTF-8 characters pass through unchanged.
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    return out;
}

bool digitsOnly(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

std::string keyCapName(std::string_view key) {
    if (auto it = keyCapNames().find(key); it != keyCapNames().end()) return std::string(it->second);
    // "key10" becomes "Key 10", while a bare "key" has no digits and falls through to "KEY".
    if (key.size() > 3 && key.starts_with("key") && digitsOnly(key.substr(3))) return "Key " + std::string(key.substr(3));
    return upper(key);  // letters, digits, punctuation and F1...F20
}

}  // namespace

std::vector<std::string> keyNames(std::string_view text) {
    auto tokens = Shortcut::textTokens(text);
    if (tokens.empty()) return {};
    // Tokens "ctrl", "ctrl" give "Ctrl" and "×2". A repeated token that is no modifier leaves the
    // loop without a result and is named as an ordinary key below.
    if (tokens.size() == 2 && tokens[0] == tokens[1]) {
        for (auto [token, name] : kModifierNames)
            if (token == tokens[0]) return {std::string(name), std::string(kTwice)};
    }
    if (tokens.back().empty()) {
        // Not a shortcut at all: show what the user wrote, trimmed.
        auto from = text.find_first_not_of(" \t\n\r\v\f");
        auto to = text.find_last_not_of(" \t\n\r\v\f");
        // For " cmd+ " from is 1 and to is 4, so four characters, "cmd+", are kept.
        return {std::string(text.substr(from, to - from + 1))};
    }
    std::vector<std::string> out;
    // The last token is the key, so the search stops before it. The tokens are known to be
    // non-empty here, which keeps end() - 1 valid.
    auto held = [&](std::string_view m) { return std::find(tokens.begin(), tokens.end() - 1, m) != tokens.end() - 1; };
    for (auto [token, name] : kModifierNames)
        if (token != "fn" && held(token)) out.emplace_back(name);
    out.push_back(keyCapName(tokens.back()));
    return out;
}

std::string keyNameString(std::string_view text) {
    auto names = keyNames(text);
    // The "×2" mark is what tells a double tap from a modifier with a key, and it is joined with a
    // space instead of "+".
    if (names.size() == 2 && names[1] == kTwice) return names[0] + " " + names[1];
    std::string out;
    for (auto& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
}

std::string keyNameString(std::int64_t keyCode, std::uint64_t modifiers) {
    std::string text;
    // Every modifier token ends in "+" because a key name always follows.
    for (auto [token, flag] : Shortcut::modifiers())
        if (modifiers & flag) text += std::string(token) + "+";
    // Tab and Escape never form a shortcut, so the grammar has no name for them; the
    // switcher's keys and the reserved list still name them.
    static const std::unordered_map<std::int64_t, std::string_view> unbindable{{48, "tab"}, {53, "escape"}};
    if (auto it = Shortcut::codeToCanonical().find(keyCode); it != Shortcut::codeToCanonical().end())
        text += it->second;
    else if (auto other = unbindable.find(keyCode); other != unbindable.end())
        text += other->second;
    else
        text += "key" + std::to_string(keyCode);
    return keyNameString(text);
}

}  // namespace settings
