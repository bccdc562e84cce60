#pragma once
// Whether the pasteboard holds a single item of formatted text (not a copied file).
#include <string>
#include <vector>

#include "platform/Pasteboard.h"

namespace clipboard {

// The types that mark formatted text.
const std::vector<std::string>& richTypes();
bool hasRichFormatting(const std::vector<std::vector<std::string>>& itemTypes);
bool hasRichFormatting(platform::Pasteboard& pasteboard);

}  // namespace clipboard
