#pragma once
// The entries subsystems add to the Quick Actions palette, beside their actions. The palette
// reads every row at each opening, so an entry shows the state of that moment, and runs it
// through the action catalogue: the palette never names the subsystem behind an entry.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ActionCatalogue.h"

namespace settings {

// Where an entry goes in the palette's list; the places come in this order, and the entries
// of one place in the order they were added. The order breaks ties between equal scores.
enum class PalettePlace {
    access,
    awakeSession,
    awakePresets,
    awakeDisplay,
    textTools,
    media,
    clipboardOptions,
    tools,
    toolStates,
    dictation,
    snapping,
    switcher,
    general,
    settingsPages,
    layoutSettings,
    settingsWindows,
    quit,
};

// One entry as it reads now.
struct PaletteItem {
    // The palette's own identifier ("awake.1800", "snap.left"), not the action's.
    std::string id;
    std::string title, subtitle;
    // Shown beside the title and searched ("Keep Awake", "Tools", "Settings").
    std::string category;
    // The icon's name in the icon theme.
    std::string symbol;
    // Searched, never shown. They name no other application.
    std::vector<std::string> keywords;
    std::optional<std::string> badge;
    // The catalogue action the entry runs, and what it is handed.
    std::string action;
    ActionArgs args;
    // The action whose bound shortcut the entry shows; empty: none.
    std::string shortcutOf;
};

struct PaletteRow {
    PalettePlace place;
    // The entries as they read at this opening; an empty list shows none now.
    std::function<std::vector<PaletteItem>()> read;
};

// Entries that what is typed finds in a subsystem's own data (clipboard items), rather than
// ranked rows of the catalogue. The palette asks with the query already trimmed, only once it
// holds at least two characters, and shows the first three a source answers, in its order,
// after every ranked entry. Asked at each change of the query, so the answer is current.
using PaletteMatches = std::function<std::vector<PaletteItem>(std::string_view query)>;

class PaletteRows {
public:
    // `owner` (a runtime) takes its rows away with `removeOwnedBy` when it goes.
    void add(PaletteRow row, const void* owner = nullptr);
    // One entry; none: not shown now.
    void add(PalettePlace place, std::function<std::optional<PaletteItem>()> read, const void* owner = nullptr);
    // A source of entries found by the query.
    void addMatches(PaletteMatches find, const void* owner = nullptr);
    void removeOwnedBy(const void* owner);

    // Every entry that shows now, place by place.
    std::vector<PaletteItem> read() const;
    // What each source finds for `query`, source by source in the order they were added, at
    // most `perSource` entries from each.
    std::vector<PaletteItem> matches(std::string_view query, std::size_t perSource) const;

private:
    std::vector<std::pair<PaletteRow, const void*>> rows_;
    std::vector<std::pair<PaletteMatches, const void*>> matches_;
};

}  // namespace settings
