#pragma once
// Text rules shared by the clipboard history: grapheme clusters, case-folded containment
// and byte-safe UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace clipboard::text {

// The first `count` extended grapheme clusters of a UTF-8 text.
std::string prefixGraphemes(std::string_view text, std::size_t count);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);
// ISO 8859-1 bytes as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);
// Case-folded text, for case-insensitive comparison.
std::string fold(std::string_view text);
// Whether `haystack` contains `needle` ignoring case; `foldedNeedle` is fold(needle).
bool containsFolded(std::string_view haystack, std::string_view foldedNeedle);
std::string asciiLower(std::string_view text);
// Trims Unicode white space and line breaks from both ends.
// The text without the code points `isBlank` holds at either end; invalid UTF-8 ends the trim.
std::string_view trimCodePoints(std::string_view text, bool (*isBlank)(std::int32_t codePoint));
std::string_view trimWhitespace(std::string_view text);

}  // namespace clipboard::text
