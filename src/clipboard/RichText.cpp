/*
 * Tells formatted text from other content by the offered type names alone, without reading data.
 */
#include "clipboard/RichText.h"

#include <algorithm>

#include "clipboard/PasteboardTypes.h"

namespace clipboard {

// Built once on first use and shared, so the returned reference stays valid between calls.
const std::vector<std::string>& richTypes() {
    static const std::vector<std::string> types{"text/rtf", "application/rtf", "text/richtext", "text/html",
                                                "application/x-qt-richtext", "com.apple.webarchive",
                                                "public.rtf", "public.html"};
    return types;
}

bool hasRichFormatting(const std::vector<std::vector<std::string>>& itemTypes) {
    if (itemTypes.size() != 1) return false;
    const auto& offered = itemTypes.front();
    // A file list wins over rich types offered beside it.
    if (std::find(offered.begin(), offered.end(), types::kUriList) != offered.end()) return false;
    return std::any_of(offered.begin(), offered.end(), [](const std::string& t) {
        const auto& rich = richTypes();
        return std::find(rich.begin(), rich.end(), t) != rich.end();
    });
}

bool hasRichFormatting(platform::Pasteboard& pasteboard) {
    auto types = pasteboard.itemTypes();
    // No item list counts as not formatted.
    return types && hasRichFormatting(*types);
}

}  // namespace clipboard
