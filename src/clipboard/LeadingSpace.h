#pragma once
// Whether text inserted at the caret needs one space in front, judged from the text before it.
#include <optional>
#include <string>
#include <string_view>

namespace clipboard {

// A selection in UTF-16 units, as accessibility interfaces report it.
struct Utf16Range {
    long location = 0, length = 0;
};

// The text, or a space followed by the text: a space goes in when the text starts with
// something other than white space and the character before `range.location` in `value`
// (a whole grapheme cluster) is a letter, digit or mark, never at the start of a field.
std::string withLeadingSpace(std::string_view text, std::optional<std::string_view> value,
                             std::optional<Utf16Range> range);

}  // namespace clipboard
