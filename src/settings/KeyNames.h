#pragma once
// Shortcuts as PC keyboards print them ("Super", "Ctrl", "Alt", "Shift", "Left"), for every
// menu, key cap, message and title the user reads; the stored texts ("opt+cmd+left") keep
// their own names and never pass through here on their way to disk.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// One name per key cap: the modifiers in the order Super, Ctrl, Alt, Shift, then the key;
// a double tap is the modifier and "×2". Empty for a blank text; a text with no key after
// its last "+" is shown as it stands. Never validates.
std::vector<std::string> keyNames(std::string_view text);
// The names joined with "+" ("Super+Alt+Left"); a double tap reads "Ctrl ×2".
std::string keyNameString(std::string_view text);
// What a key with a modifier mask is called, as keyNameString names its text
// ("Super+Ctrl+Q"); the key code's own name from the grammar, else "Key N".
std::string keyNameString(std::int64_t keyCode, std::uint64_t modifiers);

}  // namespace settings
