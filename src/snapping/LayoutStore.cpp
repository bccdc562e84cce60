/*
 * Holds the layouts record in memory and splits each assignment between two places: its own keys
 * go to the shared document, the shortcut table to the preferences. Loading joins the two again,
 * and an observer copies the table back whenever the preferences report a change.
 */
#include "snapping/LayoutStore.h"

#include <nlohmann/json.hpp>

#include "settings/SharedDocument.h"

namespace snapping {

namespace {
// The keys of the document that are snapping's: all but the shortcut table.
nlohmann::json ownPart(const Layouts& layouts) {
    auto part = layouts.toJson();
    part.erase("shortcuts");
    return part;
}

Layouts load(settings::Preferences& preferences) {
    auto document = preferences.document().whole();
    // Decoding requires this key, so without it the whole record would fall back to defaults.
    document["shortcuts"] = preferences.shortcuts();
    auto layouts = Layouts::fromJson(document).value_or(Layouts{});
    layouts.shortcuts = preferences.shortcuts();
    return layouts;
}
}  // namespace

LayoutStore::LayoutStore(settings::Preferences& preferences) : preferences_(preferences), layouts_(load(preferences)) {
    preferences_.document().adopt(ownPart(layouts_));
    shortcutsObserver_ = preferences_.observe([this] { layouts_.shortcuts = preferences_.shortcuts(); });
}

LayoutStore::~LayoutStore() { preferences_.unobserve(shortcutsObserver_); }

void LayoutStore::setLayouts(Layouts layouts) {
    bool zonesChanged = layouts.zones != layouts_.zones;
    // Copied out now because the next line moves the argument away.
    auto shortcuts = layouts.shortcuts;
    layouts_ = std::move(layouts);
    preferences_.document().adopt(ownPart(layouts_));
    if (zonesChanged) zoneObservers_.notify();
    preferences_.setShortcuts(std::move(shortcuts));
    observers_.notify();
}

}  // namespace snapping
