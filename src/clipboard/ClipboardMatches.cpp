/*
 * Turns the history's search results for a query into palette rows, one per entry and in the order
 * the store gives them. A row carries only the entry's id as its argument, so running it goes back
 * to the history through kSelectAction. The time and the trust state are read once before the
 * loop, so all rows of one answer agree on them.
 */
#include "clipboard/ClipboardMatches.h"

#include "clipboard/RelativeTime.h"

namespace clipboard {

namespace {
const char* kindSymbol(Clip::Kind kind) {
    switch (kind) {
    case Clip::Kind::text: return "text.alignleft";
    case Clip::Kind::files: return "doc.on.doc";
    case Clip::Kind::image: return "photo";
    }
    return "text.alignleft";
}
}  // namespace

std::vector<settings::PaletteItem> paletteMatches(const ClipboardHistory& history, std::string_view query) {
    std::vector<settings::PaletteItem> out;
    auto now = history.now();
    // Choosing an item pastes it only where Brisklet may control windows; elsewhere it copies.
    const char* badge = history.trusted() ? "Paste" : "Copy";
    for (auto& entry : history.store().results(query)) {
        std::string subtitle = "Copied " + relativeTime(entry.copiedAt, now);
        // A missing source name and an empty one are treated alike: the subtitle ends after the
        // time.
        if (entry.sourceName && !entry.sourceName->empty()) subtitle += " in " + *entry.sourceName;
        out.push_back({.id = "clip.inline." + entry.id,
                       .title = entry.clip.title(),
                       .subtitle = std::move(subtitle),
                       .category = "Clipboard",
                       .symbol = kindSymbol(entry.clip.kind),
                       .keywords = {"clipboard", "copy", "paste"},
                       .badge = badge,
                       .action = std::string(kSelectAction),
                       .args = {{"id", entry.id}}});
    }
    return out;
}

}  // namespace clipboard
