#include "settings/KeyNames.h"

#include <map>

#include "settings/Shortcut.h"

namespace settings {

namespace {
// The symbols of the stored grammar's display, and what a PC keyboard calls those keys.
const std::map<std::string, std::string, std::less<>>& pcNames() {
    static const std::map<std::string, std::string, std::less<>> names{
        {"\u2303", "Ctrl"},       {"\u2325", "Alt"},       {"\u21E7", "Shift"},    {"\u2318", "Super"},
        {"\u2190", "Left"},       {"\u2192", "Right"},     {"\u2191", "Up"},       {"\u2193", "Down"},
        {"\u21A9", "Return"},     {"\u232B", "Backspace"}, {"\u2326", "Delete"},   {"\u2196", "Home"},
        {"\u2198", "End"},        {"\u21DE", "Page Up"},   {"\u21DF", "Page Down"}, {"\u2324", "Num Enter"},
    };
    return names;
}
}  // namespace

std::vector<std::string> keyNames(std::string_view text) {
    auto tokens = Shortcut::displayTokens(text);
    for (auto& t : tokens)
        if (auto it = pcNames().find(t); it != pcNames().end()) t = it->second;
    return tokens;
}

std::string keyNameString(std::string_view text) {
    auto names = keyNames(text);
    if (names.empty()) return {};
    if (names.size() == 2 && names[1] == "\u00D72") return names[0] + " " + names[1];
    std::string out;
    for (auto& n : names) out += (out.empty() ? "" : "+") + n;
    return out;
}

}  // namespace settings
