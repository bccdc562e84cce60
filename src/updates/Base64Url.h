#pragma once
// The URL-safe Base64 of signatures in the release feed, read strictly: a text has one
// reading or none.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

// Alphabet A-Z a-z 0-9 "-" "_". Padding is optional, but when present it must be exactly
// what the length needs. Nothing for "+" or "/", any other character (white space
// included), a stray "=", or a length that leaves 1 when divided by 4.
std::optional<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text);
// Without padding.
std::string encodeBase64Url(std::span<const std::uint8_t> bytes);

}  // namespace updates
