/*
 * Joins the shared layouts to the preferences in both directions: merges are written into the
 * store, and zone changes there are reported to the sync.
 */
#include "settings/LayoutSync.h"

namespace settings {

LayoutSync::LayoutSync(Preferences& preferences, base::Scheduler& scheduler, base::SerialQueue& io,
                       platform::FolderWatch& watch, snapping::SyncDelays delays)
    : preferences_(preferences) {
    sync_ = std::make_unique<snapping::SharedLayouts>(
        scheduler, io, watch, preferences.defaults(), [&preferences] { return preferences.layouts().zones; },
        [&preferences](const std::vector<snapping::Zone>& merged, const std::vector<snapping::Zone>& previous) {
            preferences.setLayouts(snapping::withMergedZones(preferences.layouts(), merged, previous));
        },
        delays);
    preferences.setOnZonesChanged([s = sync_.get()] { s->changed(); });
}

// The callback holds a raw pointer to sync_, so it is cleared before that member is destroyed.
LayoutSync::~LayoutSync() { preferences_.setOnZonesChanged(nullptr); }

}  // namespace settings
