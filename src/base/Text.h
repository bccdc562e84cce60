#pragma once
// Small text helpers that parsers across the program share.
#include <string_view>

namespace base {

// Whether `c` is white space in the C locale: space, tab, line feed, carriage return,
// vertical tab or form feed. Never the locale's own idea of it.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// `text` without the ASCII white space at either end.
constexpr std::string_view trimmedSpace(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace base
