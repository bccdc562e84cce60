#pragma once
// The text of an HTML copy as Qt's rich-text reader sees it: what plain paste uses when a copy
// offers only HTML.
#include <optional>
#include <string>
#include <string_view>

namespace clipboard::ui {

// Nothing when the document has no text.
std::optional<std::string> htmlToPlainText(std::string_view html);

}  // namespace clipboard::ui
