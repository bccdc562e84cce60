/*
 * Joins the snapping engine to the rest of the program: snap actions, custom layouts, the layout
 * menu, palette rows and pointer gestures are all set up here. The layout store is the shared
 * source, and the callbacks read it when they run, so an edited layout needs no new registration.
 * Actions started by key or palette end in the snapper's perform, which passes the work to the
 * snap queue. Registrations are made with this object as owner and capture it, so the destructor
 * takes them back before it drains that queue.
 */
#include "snapping/SnappingRuntime.h"

#include <cctype>

#include "settings/ActionIds.h"
#include "settings/SettingsRuntime.h"
#include "settings/WindowSettings.h"
#include "snapping/LayoutSettings.h"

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

// Members are initialised in the order the header declares them, not the order written here. The
// preview must be declared before the pointer code, whose arguments read preview_.get().
SnappingRuntime::SnappingRuntime(SnappingNeeds needs, settings::SettingsRuntime& settings,
                                 std::unique_ptr<DropPreview> preview)
    : settings_(settings),
      store_(settings.preferences),
      queue_(Snapper::queueName, needs.queueMode),
      preview_(std::move(preview)),
      // Read on the main thread only; the snap queue gets copies.
      snapper_(needs.windows, needs.apps, needs.screens, &needs.scheduler, queue_,
               [this] { return store_.layouts(); }),
      pointer_({.windows = needs.windows,
                .apps = needs.apps,
                .screens = needs.screens,
                .pointerMonitor = needs.pointerMonitor,
                .trust = needs.trust,
                .workspaceEvents = needs.workspaceEvents,
                .sessionEvents = needs.sessionEvents,
                .displayOutputs = needs.displayOutputs},
               needs.scheduler, snapper_, [this] { return store_.layouts(); }, preview_.get(),
               [this](std::function<void(const std::string&)> chosen) {
                   settings_.layoutMenu.popup(std::move(chosen));
               }),
      layoutsQueue_(SharedLayouts::queueName, needs.queueMode) {
    // Without a folder watch there is no layout sync at all, and the two sync methods below have
    // to cope with its absence.
    if (needs.folderWatch)
        layoutSync_ = std::make_unique<LayoutSync>(store_, needs.scheduler, layoutsQueue_, *needs.folderWatch);
    settings.catalogue.add({.id = "settings.layouts",
                            .title = "Window layouts",
                            .run = [this](const settings::ActionArgs&) {
                                // The callback is looked up when the action runs, so it may be set
                                // after construction; until then the action does nothing.
                                if (showLayoutSettings) showLayoutSettings();
                            },
                            .nextTurn = true},
                           this);
    // The link runs the catalogue action by its identifier, so both ways in share one behaviour.
    settings.links.add({.path = "layouts", .accept = {}, .run = settings::runsAction(settings.catalogue, "settings.layouts")},
                       this);
    for (auto action : allSnapActions()) {
        // A copy is kept for the lambda, which outlives this turn of the loop. The same identifier
        // serves as catalogue key and as the name given to perform, which must be able to resolve
        // it.
        std::string id(identifier(action));
        settings.catalogue.add({.id = id,
                                .title = std::string(title(action)),
                                .defaultShortcut = defaultShortcut(action),
                                .group = std::string(settings::action::windowLayoutsGroup),
                                .takesKey = [this] { return snapShortcutsOn(settings_.defaults); },
                                .run = [this, id](const settings::ActionArgs&) { snapper_.perform(id); }},
                               this);
    }
    // Custom layouts come and go while the program runs, so they are resolved by identifier on
    // demand instead of being added once like the built-in actions.
    settings.catalogue.addResolver([this](std::string_view id) { return customLayoutAction(id); }, this);
    // The token is kept because the destructor needs it to stop these calls, which reach into
    // pointer_.
    configureObserver_ = store_.observe([this] { pointer_.configure(store_.layouts()); });
    settings.layoutMenu.setEntries([this] { return layoutMenuEntries(store_.layouts()); });
    addPaletteRows();
}

namespace {
// Matches on the identifier's text, so built-in actions not named here and custom layouts with
// other identifiers share the last symbol.
std::string paletteSymbol(std::string_view id) {
    if (id == "left") return "rectangle.lefthalf.filled";
    if (id == "right") return "rectangle.righthalf.filled";
    if (id == "up" || id == "down") return "rectangle.inset.filled";
    if (id == "center") return "rectangle.center.inset.filled";
    if (id == "next" || id == "previous") return "display.2";
    if (id == "restore") return "arrow.uturn.backward";
    return "rectangle.split.2x1";
}

settings::PaletteItem snapItem(const std::string& id, const std::string& title) {
    std::string lower = title;
    // The cast matters: a plain char may be negative for bytes outside ASCII, and passing that to
    // tolower is undefined.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The prefix sets the row's own identifier apart from the action's. The action and shortcut
    // fields keep the bare one, because they must match the catalogue: the row for "left" is
    // "snap.left" but runs "left".
    return {.id = "snap." + id,
            .title = title,
            .subtitle = "Arrange the frontmost window immediately",
            .category = "Window Snapping",
            .symbol = paletteSymbol(id),
            .keywords = {"window", "snap", "tile", "move", "resize", "layout", lower},
            .action = id,
            .shortcutOf = id};
}
}  // namespace

// The snap actions in their order, then every custom layout; each snaps the window in front,
// which has the focus again by the time the entry runs.
void SnappingRuntime::addPaletteRows() {
    using settings::PalettePlace;
    // The rows come from a function rather than a fixed list, so each call picks up the layouts as
    // they are then, renamed or removed ones included.
    settings_.paletteRows.add({PalettePlace::snapping,
                               [this] {
                                   std::vector<settings::PaletteItem> items;
                                   for (auto action : allSnapActions())
                                       items.push_back(snapItem(std::string(identifier(action)),
                                                                std::string(title(action))));
                                   for (const auto& zone : store_.layouts().zones)
                                       items.push_back(snapItem(zone.id, zone.name));
                                   return items;
                               }},
                              this);
    // This row opens the settings action registered in the constructor, so the two identifiers
    // must stay the same.
    settings_.paletteRows.add(PalettePlace::layoutSettings,
                              []() -> std::optional<settings::PaletteItem> {
                                  return settings::PaletteItem{
                                      .id = "settings.layouts",
                                      .title = "Configure window layouts and shortcuts",
                                      .subtitle = "Edge snapping, custom zones, and keyboard shortcuts",
                                      .category = "Settings",
                                      .symbol = "keyboard",
                                      .keywords = {"hotkeys", "shortcuts", "drag", "zones", "custom"},
                                      .action = "settings.layouts"};
                              },
                              this);
}

// The order matters. The registered callbacks capture this object, so they go first and can start
// no new snaps; the queue is drained last, while the snapper that its queued work uses still
// exists.
SnappingRuntime::~SnappingRuntime() {
    settings_.paletteRows.removeOwnedBy(this);
    settings_.links.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
    settings_.layoutMenu.setEntries(nullptr);
    store_.unobserve(configureObserver_);
    queue_.drain();
}

// Builds the action for a custom layout when someone asks for it, or gives null when no layout has
// that identifier. The result points into layoutActions_, so this object owns it and callers must
// not keep it beyond this object's life.
const settings::Action* SnappingRuntime::customLayoutAction(std::string_view id) {
    const auto& zones = store_.layouts().zones;
    auto zone = std::ranges::find(zones, id, &Zone::id);
    if (zone == zones.end()) return nullptr;
    // The entry is created on first use and rewritten at each lookup, so a renamed layout shows
    // its new title. The lambda copies the identifier and not the zone, which may be edited or
    // deleted later; perform then ignores an identifier that no longer names anything.
    auto& action = layoutActions_[std::string(id)];
    action = {.id = zone->id,
              .title = zone->name,
              .takesKey = [this] { return snapShortcutsOn(settings_.defaults); },
              .run = [this, zoneId = zone->id](const settings::ActionArgs&) { snapper_.perform(zoneId); }};
    return &action;
}

// Null when the program was started without a folder watch, so callers must check.
SharedLayouts* SnappingRuntime::sharedLayouts() { return layoutSync_ ? &layoutSync_->sync() : nullptr; }

void SnappingRuntime::resumeLayoutSync() {
    if (layoutSync_) layoutSync_->sync().resume();
}

// Applies the current record again, which undoes clearPointerGestures().
void SnappingRuntime::configurePointerGestures() { pointer_.configure(store_.layouts()); }

// A fresh record has every gesture off, so this removes the monitor.
void SnappingRuntime::clearPointerGestures() { pointer_.configure(Layouts()); }

}  // namespace snapping
