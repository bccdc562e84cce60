#pragma once
// Shortcuts as PC keyboards print them ("Super", "Alt", "Ctrl", "Shift", "Left"), for the
// menus and key caps the user reads; the stored texts keep their own names.
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// One name per key cap: the modifiers in the order Ctrl, Alt, Shift, Super, then the key;
// a double tap is the modifier and "×2". Empty for an empty text.
std::vector<std::string> keyNames(std::string_view text);
// The names joined with "+" ("Super+Alt+Left"); a double tap reads "Ctrl ×2".
std::string keyNameString(std::string_view text);

}  // namespace settings
