#pragma once
// The plain text of an RTF document (a copy from a word processor), read in one bounded pass:
// any input, however broken, gives its text so far, never a crash or a long wait.
#include <optional>
#include <string>
#include <string_view>

namespace clipboard {

// The text as UTF-8, paragraphs and line breaks as line feeds, tabs and table cells as tabs.
// Nothing when the data does not begin like an RTF document.
std::optional<std::string> rtfToPlainText(std::string_view rtf);

}  // namespace clipboard
