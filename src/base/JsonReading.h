#pragma once
// JSON that comes from outside the program (files, other processes) is read through here:
// a document nested deeper than any the program writes is refused as unreadable, because
// copying, printing or destroying such a value recurses once per level and would overflow
// the stack long before memory runs out.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Deeper than any document the program stores, and far from the stack's limit.
inline constexpr int kMaxJsonDepth = 200;

// The parsed document, or nothing with `error` (when given) saying why: the parser's own
// sentence with the line and column, or that the nesting is too deep.
std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error = nullptr);

}  // namespace base
