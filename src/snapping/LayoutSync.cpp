/*
 * Connects a store's zones to a SharedLayouts in both directions; a merge that alters the zones
 * also comes back through the zone observer as a change.
 */
#include "snapping/LayoutSync.h"

#include "snapping/ZoneFile.h"

namespace snapping {

LayoutSync::LayoutSync(LayoutStore& store, base::Scheduler& scheduler, base::SerialQueue& io,
                       platform::FolderWatch& watch, SyncDelays delays)
    : store_(store) {
    sync_ = std::make_unique<SharedLayouts>(
        scheduler, io, watch, store.preferences().defaults(), [&store] { return store.layouts().zones; },
        [&store](const std::vector<Zone>& merged, const std::vector<Zone>& previous) {
            store.setLayouts(withMergedZones(store.layouts(), merged, previous));
        },
        delays);
    observer_ = store.observeZones([s = sync_.get()] { s->changed(); });
}

// Runs before the members are destroyed, so the observer cannot call a deleted sync_.
LayoutSync::~LayoutSync() { store_.unobserveZones(observer_); }

}  // namespace snapping
