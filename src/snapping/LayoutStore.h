#pragma once
// The layouts settings record as snapping keeps it: its own keys of the "layouts" document
// (custom layouts, gap, gestures, preview, exclusions), with the shortcut table that settings
// keeps beside them in the same document. Every assignment saves the whole document once.
#include "base/Observers.h"
#include "settings/Preferences.h"
#include "snapping/Layouts.h"

namespace snapping {

class LayoutStore {
public:
    // Reads the record; a part that does not read is taken as its defaults, written with the
    // next change. Saves nothing.
    explicit LayoutStore(settings::Preferences& preferences);
    ~LayoutStore();
    LayoutStore(const LayoutStore&) = delete;
    LayoutStore& operator=(const LayoutStore&) = delete;

    // Its `shortcuts` are always the settings' table.
    const Layouts& layouts() const { return layouts_; }
    // Saves the record (the shortcut table through settings, which rebuilds the bindings and
    // tells its observers), tells the zone observers when the custom layouts changed, then
    // every observer. An equal record still goes through all of it, so a view that observes
    // the settings' table hears of every change of the record too.
    void setLayouts(Layouts layouts);

    base::ObserverId observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }
    void unobserve(base::ObserverId id) { observers_.remove(id); }
    // Told before the others, only when the custom layouts (or their order) changed.
    base::ObserverId observeZones(std::function<void()> observer) { return zoneObservers_.add(std::move(observer)); }
    void unobserveZones(base::ObserverId id) { zoneObservers_.remove(id); }

    settings::Preferences& preferences() { return preferences_; }
    const settings::Preferences& preferences() const { return preferences_; }

private:
    settings::Preferences& preferences_;
    Layouts layouts_;
    base::ObserverId shortcutsObserver_ = 0;
    base::Observers<> observers_;
    base::Observers<> zoneObservers_;
};

}  // namespace snapping
