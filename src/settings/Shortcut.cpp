/*
 * Turns shortcut texts into key codes with modifier masks and back, and explains which
 * combinations the desktop keeps. The name tables are the base: the lookup maps and the sets of
 * function keys are derived from them on first use and then kept. Parsing lowers the case, drops
 * spaces, splits at the plus signs and then checks the key and the modifiers. The way back from a
 * key press builds a text and parses it again, so both directions obey one set of rules.
 */
#include "settings/Shortcut.h"

#include <algorithm>
#include <charconv>

#include "settings/KeyNames.h"

namespace settings {

namespace {

using platform::modifier::command;
using platform::modifier::control;
using platform::modifier::option;
using platform::modifier::shift;

// Key codes that never form a shortcut: Tab and Escape (the switcher and every dialog need
// them) and the modifier keys themselves.
constexpr std::int64_t kRefusedCodes[] = {48, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// The empty text is no number, although all_of alone would accept it.
bool isDecimal(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A signed decimal integer, as the "keyNNN" form may carry; none when it does not read as one.
std::optional<std::int64_t> readInteger(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A number too large for 64 bits fails through ec, and trailing characters fail through end:
    // "10x" stops at the x and is refused.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// The result always has at least one token, since an empty text gives one empty token; parse
// relies on that when it takes the last. The tokens are views into the argument, which must
// outlive them.
std::vector<std::string_view> splitPlus(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        auto at = s.find('+', start);
        if (at == std::string_view::npos) {
            out.push_back(s.substr(start));
            return out;
        }
        out.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Drops only the space character. A tab stays inside its token, which parse then does not
// recognise.
std::string withoutSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

const std::unordered_map<std::string_view, std::int64_t>& keyIndex() {
    static const auto index = [] {
        std::unordered_map<std::string_view, std::int64_t> m;
        for (const auto& [name, code] : Shortcut::keys()) m.emplace(name, code);
        return m;
    }();
    return index;
}

// Codes named "f" and a number: they may stand alone as shortcuts.
const std::unordered_set<std::int64_t>& functionKeyCodes() {
    static const auto codes = [] {
        std::unordered_set<std::int64_t> s;
        // The size and digit tests keep out the letter "f" and "forwarddelete", which also begin
        // with f.
        for (const auto& [name, code] : Shortcut::keys())
            if (name.size() > 1 && name[0] == 'f' && isDecimal(name.substr(1))) s.insert(code);
        return s;
    }();
    return codes;
}

// F1 to F12: with Ctrl+Alt (and no Shift) the X server switches to a text console with them,
// so such a combination never reaches a program.
bool consoleSwitchKey(std::int64_t code, std::uint64_t mask) {
    static const auto codes = [] {
        std::unordered_set<std::int64_t> s;
        for (const auto& [name, c] : Shortcut::keys())
            if (name.size() > 1 && name[0] == 'f' && isDecimal(name.substr(1))) {
                auto n = std::stoi(std::string(name.substr(1)));
                if (n >= 1 && n <= 12) s.insert(c);
            }
        return s;
    }();
    // Command is left out of the comparison, so ctrl+opt+f1 counts with or without it, while
    // adding Shift makes the result false.
    return (mask & (control | option | shift)) == (control | option) && codes.contains(code);
}

std::optional<std::uint64_t> modifierFlag(std::string_view token) {
    if (token == "cmd") return command;
    if (token == "opt") return option;
    if (token == "ctrl") return control;
    if (token == "shift") return shift;
    return std::nullopt;
}

// Knows "fn" as well, which modifierFlag does not: "fn+fn" is a double tap, but "fn+a" is refused.
std::optional<std::int64_t> doubleTapCode(std::string_view token) {
    for (const auto& [name, code] : Shortcut::doubleTaps())
        if (name == token) return code;
    return std::nullopt;
}

bool isTrimSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isTrimSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimSpace(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Changes only A to Z, so the bytes of a multi-byte character such as the section sign in the key
// table pass through unaltered.
std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

const std::vector<std::pair<std::string_view, std::uint64_t>>& Shortcut::modifiers() {
    static const std::vector<std::pair<std::string_view, std::uint64_t>> table{
        {"cmd", command}, {"opt", option}, {"ctrl", control}, {"shift", shift}};
    return table;
}

// Lists one code for each modifier, though modifierKeyNames has two for shift, ctrl, opt and cmd.
// A double tap is therefore stored under the code given here: "shift+shift" becomes -56, never
// -60.
const std::vector<std::pair<std::string_view, std::int64_t>>& Shortcut::doubleTaps() {
    static const std::vector<std::pair<std::string_view, std::int64_t>> table{
        {"fn", 63}, {"shift", 56}, {"ctrl", 59}, {"opt", 58}, {"cmd", 55}};
    return table;
}

const std::unordered_map<std::int64_t, std::string_view>& Shortcut::modifierKeyNames() {
    static const std::unordered_map<std::int64_t, std::string_view> table{
        {63, "fn"}, {56, "shift"}, {60, "shift"}, {59, "ctrl"}, {62, "ctrl"},
        {58, "opt"}, {61, "opt"}, {55, "cmd"}, {54, "cmd"}};
    return table;
}

// Names must be lower case and hold no space or plus sign, because parse normalises and splits the
// text before it looks a name up; the keypad's plus is "numplus" for that reason.
const std::vector<std::pair<std::string_view, std::int64_t>>& Shortcut::keys() {
    static const std::vector<std::pair<std::string_view, std::int64_t>> table{
        // Letters.
        {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
        {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31}, {"u", 32},
        {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
        // Digits.
        {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
        // Punctuation.
        {"\xC2\xA7", 10}, {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {"\\", 42}, {",", 43},
        {"/", 44}, {".", 47},
        // Named keys.
        {"return", 36}, {"space", 49}, {"backtick", 50}, {"delete", 51}, {"home", 115}, {"end", 119},
        {"pageup", 116}, {"pagedown", 121}, {"forwarddelete", 117}, {"left", 123}, {"right", 124}, {"down", 125},
        {"up", 126},
        // Keypad.
        {"numdecimal", 65}, {"nummultiply", 67}, {"numplus", 69}, {"numclear", 71}, {"numdivide", 75},
        {"numenter", 76}, {"numminus", 78}, {"numequals", 81}, {"num0", 82}, {"num1", 83}, {"num2", 84},
        {"num3", 85}, {"num4", 86}, {"num5", 87}, {"num6", 88}, {"num7", 89}, {"num8", 91}, {"num9", 92},
        // Function keys.
        {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
        {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},
        {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90}};
    return table;
}

const std::unordered_map<std::int64_t, std::string_view>& Shortcut::codeToCanonical() {
    static const auto table = [] {
        std::unordered_map<std::int64_t, std::string_view> m;
        // The first name listed for a code wins. A second spelling added further down in keys()
        // would parse but never be written.
        for (const auto& [name, code] : keys()) m.try_emplace(code, name);
        return m;
    }();
    return table;
}

std::optional<Shortcut> Shortcut::parse(std::string_view text) {
    // The tokens are views into normal, so it has to stay alive and unchanged until the end.
    std::string normal = withoutSpaces(toLowerAscii(text));
    auto tokens = splitPlus(normal);

    // This has to come before the duplicate check and the key lookup, which would refuse
    // "cmd+cmd". Here it gives key -55 with an empty mask; the negative sign keeps it apart from
    // ordinary keys, which start at 0. A pair that is no modifier, such as "a+a", falls through
    // and is refused later, as "a" is no modifier flag.
    if (tokens.size() == 2 && tokens[0] == tokens[1]) {
        if (auto code = doubleTapCode(tokens[0])) return Shortcut{-*code, 0};
    }
    std::string_view keyToken = tokens.back();
    tokens.pop_back();

    // Only the modifiers are left in tokens here. Without this check "cmd+cmd+a" would fold into
    // the same mask as "cmd+a".
    for (std::size_t i = 0; i < tokens.size(); ++i)
        for (std::size_t j = i + 1; j < tokens.size(); ++j)
            if (tokens[i] == tokens[j]) return std::nullopt;

    std::int64_t code;
    const auto& index = keyIndex();
    if (auto it = index.find(keyToken); it != index.end()) {
        code = it->second;
    } else if (keyToken.size() > 3 && keyToken.substr(0, 3) == "key") {
        // The number may be negative or too large here, since the range check below catches both:
        // "key10" gives code 10, while "key-5" and "key128" are refused.
        auto n = readInteger(keyToken.substr(3));
        if (!n) return std::nullopt;
        code = *n;
    } else {
        return std::nullopt;
    }
    if (code < 0 || code > 127) return std::nullopt;
    // Tab, Escape and the modifiers have no name in keys(), so this matters for the numeric form:
    // "key53" gets this far and is refused.
    if (std::find(std::begin(kRefusedCodes), std::end(kRefusedCodes), code) != std::end(kRefusedCodes))
        return std::nullopt;

    std::uint64_t mask = 0;
    for (auto token : tokens) {
        auto flag = modifierFlag(token);
        if (!flag) return std::nullopt;
        mask |= *flag;
    }
    // Function keys may stand alone or with Shift only, so "f5" and "shift+f5" pass. Other keys
    // need Command, Option or Control, because otherwise "shift+a" would take a capital letter
    // away from typing.
    if (!functionKeyCodes().contains(code) && (mask & (command | option | control)) == 0) return std::nullopt;
    if (consoleSwitchKey(code, mask)) return std::nullopt;
    // Command-Q belongs to the quit guard.
    if (code == 12 && mask == command) return std::nullopt;
    return Shortcut{code, mask};
}

std::optional<std::string> Shortcut::canonical(std::int64_t keyCode, std::uint64_t flags) {
    const auto& names = codeToCanonical();
    auto it = names.find(keyCode);
    // A code without a name gives none, even where parse would take its "key" form.
    if (it == names.end()) return std::nullopt;
    std::string text;
    // The fixed order gives one text for each combination: code 123 with Command and Control
    // becomes "ctrl+cmd+left". Flags other than these four are ignored.
    if (flags & control) text += "ctrl+";
    if (flags & option) text += "opt+";
    if (flags & shift) text += "shift+";
    if (flags & command) text += "cmd+";
    text += it->second;
    // Parsing the text again applies every refusal in one place, so "shift+a" or "cmd+q" is never
    // handed out as a shortcut.
    if (!parse(text)) return std::nullopt;
    return text;
}

// Clashes are found between parsed shortcuts, not texts: "cmd+opt+a" and "opt+cmd+a" are the same
// key, and neither binds.
Bindings bindingsOf(const ShortcutTable& table) { return bindingsOfEntries(table); }

std::vector<std::string> Shortcut::textTokens(std::string_view text) {
    auto kept = trimmed(text);
    // Without this a blank text would come back as one empty token, as splitPlus never returns an
    // empty list.
    if (kept.empty()) return {};
    std::string normal = withoutSpaces(toLowerAscii(kept));
    std::vector<std::string> out;
    // Each token is copied into a string of its own, because the views point into normal, which
    // ends with this call.
    for (auto token : splitPlus(normal)) out.emplace_back(token);
    return out;
}

// Only words the message and blocks nothing itself: parse accepts "cmd+c", for which this returns
// a reason.
std::optional<std::string> Shortcut::dangerousSystemShortcutReason(std::int64_t keyCode, std::uint64_t flags) {
    // Other flag bits are dropped first, since the comparisons below ask for exact equality; a
    // stray bit would hide a reserved combination.
    auto mods = flags & kShortcutModifierMask;
    auto named = [&] { return keyNameString(keyCode, mods); };
    if (consoleSwitchKey(keyCode, mods)) return named() + " is reserved by the system for switching to a text console.";
    if (mods == command) {
        constexpr std::string_view addAnother = " Add Alt or Ctrl.";
        // The cases are codes from keys(), such as 4 for "h" and 8 for "c". Returning from the
        // default is right because the checks further down all need a second modifier.
        switch (keyCode) {
        case 4: return named() + " is reserved by the system for Hide App." + std::string(addAnother);
        case 7: return named() + " is reserved by the system for Cut." + std::string(addAnother);
        case 8: return named() + " is reserved by the system for Copy." + std::string(addAnother);
        case 9: return named() + " is reserved by the system for Paste." + std::string(addAnother);
        case 12: return named() + " is reserved by the system for Quit.";
        case 13: return named() + " is reserved by the system for Close Window." + std::string(addAnother);
        case 46: return named() + " is reserved by the system for Minimize." + std::string(addAnother);
        case 48: return named() + " is reserved for window switching.";
        case 49: return named() + " is reserved by the system for switching input sources." + std::string(addAnother);
        default: return std::nullopt;
        }
    }
    if (mods == (control | command) && keyCode == 12) return named() + " is reserved by the system for Lock Screen.";
    // Codes 20, 21 and 23 are the digits 3, 4 and 5; 22 is the 6, so this cannot be written as a
    // range. The message names all three whichever one was pressed.
    if (mods == (shift | command) && (keyCode == 20 || keyCode == 21 || keyCode == 23))
        return keyNameString("shift+cmd+3") + ", " + keyNameString("shift+cmd+4") + ", and " +
               keyNameString("shift+cmd+5") + " are reserved by the system for screenshots.";
    return std::nullopt;
}

}  // namespace settings
