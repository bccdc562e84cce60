// Window snapping joins the program: snaps from shortcuts and the layout menu, and the
// pointer gestures, configured from the layouts record of the settings store.
#include "app/Assembly.h"
#include "app/SnappingParts.h"
#include "settings/SettingsRuntime.h"
#include "snapping/ui/DropPreviewPanel.h"

namespace app {

void Assembly::wireSnapping() {
    snapping_ = std::make_unique<SnappingParts>();
    // Read on the main thread only; the snap queue gets copies.
    auto layouts = [this] { return settings_->preferences.layouts(); };
    snapping_->preview = snapping::makeDropPreviewPanel(desktop_.windows);
    snapping_->snapper = std::make_unique<snapping::Snapper>(
        desktop_, &scheduler_, base::SerialQueue::named(snapping::Snapper::queueName), layouts);
    snapping_->pointer = std::make_unique<snapping::PointerLayouts>(
        desktop_, scheduler_, *snapping_->snapper, layouts, snapping_->preview.get(),
        [this](std::function<void(const std::string&)> chosen) { settings_->layoutMenu.popup(std::move(chosen)); });
    settings_->dispatcher.actions().snap = [this](const std::string& id) { snapping_->snapper->perform(id); };
    settings_->preferences.setOnLayoutsChanged(
        [this](const snapping::Layouts& layouts) { snapping_->pointer->configure(layouts); });
}

void Assembly::configurePointerGestures() { snapping_->pointer->configure(settings_->preferences.layouts()); }

// A fresh record has every gesture off, so this removes the monitor.
void Assembly::clearPointerGestures() { snapping_->pointer->configure(snapping::Layouts()); }

snapping::Snapper& Assembly::snapper() { return *snapping_->snapper; }

snapping::PointerLayouts& Assembly::pointerLayouts() { return *snapping_->pointer; }

}  // namespace app
