#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string encodeBase64(const std::vector<std::uint8_t>& bytes);
// Nothing when the text is not valid base64 (white space is skipped).
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace base
