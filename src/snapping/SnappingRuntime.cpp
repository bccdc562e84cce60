#include "snapping/SnappingRuntime.h"

#include "settings/ActionIds.h"
#include "settings/LayoutSync.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"

namespace snapping {

namespace {
// Snap shortcuts are switched off as a group; the layout menu and other entries still snap.
bool snapShortcutsOn(const base::Defaults& defaults) { return defaults.get(settings::kSnapShortcuts); }

// The halves and maximize come bound; the other snap actions wait for the user.
std::string defaultShortcut(SnapAction action) {
    switch (action) {
        case SnapAction::left: return "cmd+opt+left";
        case SnapAction::right: return "cmd+opt+right";
        case SnapAction::up: return "cmd+opt+up";
        case SnapAction::down: return "cmd+opt+down";
        default: return {};
    }
}
}  // namespace

SnappingRuntime::SnappingRuntime(SnappingNeeds needs, settings::SettingsRuntime& settings,
                                 std::unique_ptr<DropPreview> preview)
    : settings_(settings),
      queue_(Snapper::queueName, needs.queueMode),
      preview_(std::move(preview)),
      // Read on the main thread only; the snap queue gets copies.
      snapper_(needs.windows, needs.apps, needs.screens, &needs.scheduler, queue_,
               [this] { return settings_.preferences.layouts(); }),
      pointer_({.windows = needs.windows,
                .apps = needs.apps,
                .screens = needs.screens,
                .pointerMonitor = needs.pointerMonitor,
                .trust = needs.trust,
                .workspaceEvents = needs.workspaceEvents,
                .sessionEvents = needs.sessionEvents,
                .displayOutputs = needs.displayOutputs},
               needs.scheduler, snapper_, [this] { return settings_.preferences.layouts(); }, preview_.get(),
               [this](std::function<void(const std::string&)> chosen) {
                   settings_.layoutMenu.popup(std::move(chosen));
               }),
      layoutsQueue_(SharedLayouts::queueName, needs.queueMode) {
    if (needs.folderWatch)
        layoutSync_ = std::make_unique<settings::LayoutSync>(settings.preferences, needs.scheduler, layoutsQueue_,
                                                             *needs.folderWatch);
    settings.catalogue.add({.id = "settings.layouts",
                            .title = "Window layouts",
                            .run = [this](const settings::ActionArgs&) {
                                if (showLayoutSettings) showLayoutSettings();
                            },
                            .nextTurn = true},
                           this);
    settings.links.add({.path = "layouts", .accept = {}, .run = settings::runsAction(settings.catalogue, "settings.layouts")},
                       this);
    for (auto action : allSnapActions()) {
        std::string id(identifier(action));
        settings.catalogue.add({.id = id,
                                .title = std::string(title(action)),
                                .defaultShortcut = defaultShortcut(action),
                                .group = std::string(settings::action::windowLayoutsGroup),
                                .takesKey = [this] { return snapShortcutsOn(settings_.defaults); },
                                .run = [this, id](const settings::ActionArgs&) { snapper_.perform(id); }},
                               this);
    }
    settings.catalogue.addResolver([this](std::string_view id) { return customLayoutAction(id); }, this);
    settings.preferences.setOnLayoutsChanged([this](const Layouts& layouts) { pointer_.configure(layouts); });
}

SnappingRuntime::~SnappingRuntime() {
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    settings_.preferences.setOnLayoutsChanged(nullptr);
    queue_.drain();
}

const settings::Action* SnappingRuntime::customLayoutAction(std::string_view id) {
    const auto& zones = settings_.preferences.layouts().zones;
    auto zone = std::ranges::find(zones, id, &Zone::id);
    if (zone == zones.end()) return nullptr;
    auto& action = layoutActions_[std::string(id)];
    action = {.id = zone->id,
              .title = zone->name,
              .takesKey = [this] { return snapShortcutsOn(settings_.defaults); },
              .run = [this, zoneId = zone->id](const settings::ActionArgs&) { snapper_.perform(zoneId); }};
    return &action;
}

SharedLayouts* SnappingRuntime::sharedLayouts() { return layoutSync_ ? &layoutSync_->sync() : nullptr; }

void SnappingRuntime::resumeLayoutSync() {
    if (layoutSync_) layoutSync_->sync().resume();
}

void SnappingRuntime::configurePointerGestures() { pointer_.configure(settings_.preferences.layouts()); }

// A fresh record has every gesture off, so this removes the monitor.
void SnappingRuntime::clearPointerGestures() { pointer_.configure(Layouts()); }

}  // namespace snapping
