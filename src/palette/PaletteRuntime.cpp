/*
 * Connects the palette to the settings runtime in both directions: rows contributed there become
 * entries for the controller, and the palette's own actions and rows are registered there with
 * this object as their owner. The controller gets its opening list from buildCatalogue, and adds
 * typedEntries and foundEntries for typed text. What it offers is checked against the action
 * catalogue first, and the action is looked up by name again when it runs, so nothing here keeps a
 * pointer to an action. The registered callbacks hold this object, so the destructor withdraws
 * them, and the settings runtime must outlive it.
 */
#include "palette/PaletteRuntime.h"

#include "palette/Commands.h"
#include "settings/ActionIds.h"
#include "settings/SettingsRuntime.h"

namespace palette {

namespace {
// The shortcut an entry shows: configured for the action, bound to it by the dispatcher, and
// taken now (a disabled tool's or a switched-off snap shortcut is not).
std::string boundShortcut(settings::SettingsRuntime& settings, const std::string& id) {
    if (id.empty()) return {};
    const auto& shortcuts = settings.preferences.shortcuts();
    auto text = shortcuts.find(id);
    if (text == shortcuts.end() || text->second.empty()) return {};
    auto parsed = settings::Shortcut::parse(text->second);
    if (!parsed) return {};
    const auto& bindings = settings.preferences.bindings();
    auto bound = bindings.find(*parsed);
    // Two actions may be configured with the same keys, but the binding names one of them. Only
    // that one shows the shortcut; the other would advertise keys that run something else.
    if (bound == bindings.end() || bound->second != id) return {};
    const auto* action = settings.catalogue.find(id);
    // An action without a takesKey check counts as taking its key.
    if (!action || (action->takesKey && !action->takesKey())) return {};
    return text->second;
}

// An entry that runs its catalogue action, looked up again when it runs: the action may have
// gone with its tool meanwhile.
Entry entryOf(settings::SettingsRuntime& settings, settings::PaletteItem item, std::string shortcut) {
    Entry e{.id = std::move(item.id),
            .title = std::move(item.title),
            .subtitle = std::move(item.subtitle),
            .category = std::move(item.category),
            .symbol = std::move(item.symbol),
            .keywords = std::move(item.keywords),
            .shortcut = std::move(shortcut),
            .badge = std::move(item.badge)};
    // The entry owns copies of the action's name and arguments, because the row it came from is
    // gone by the time it runs. The settings are held by reference and must still exist then.
    e.run = [&settings, action = std::move(item.action), args = std::move(item.args)] {
        if (const auto* a = settings.catalogue.find(action); a && a->run) a->run(args);
    };
    return e;
}

// A row whose action no runtime of this build added (its views are not part of it) is absent.
bool runnable(const settings::SettingsRuntime& settings, const std::string& action) {
    const auto* a = settings.catalogue.find(action);
    return a && a->run;
}
}  // namespace

std::vector<Entry> buildCatalogue(settings::SettingsRuntime& settings) {
    std::vector<Entry> out;
    for (auto& item : settings.paletteRows.read()) {
        // Checked before entryOf, which moves the action's name out of the item.
        if (!runnable(settings, item.action)) continue;
        // Read in a statement of its own: as an argument beside std::move(item) it could be
        // evaluated after the move and find shortcutOf already emptied.
        auto shortcut = boundShortcut(settings, item.shortcutOf);
        out.push_back(entryOf(settings, std::move(item), std::move(shortcut)));
    }
    return out;
}

std::vector<Entry> foundEntries(settings::SettingsRuntime& settings, std::string_view query) {
    std::vector<Entry> out;
    // The limit is passed on to matches and not applied to the joined list, so one source with
    // many hits does not push out the others.
    for (auto& item : settings.paletteRows.matches(query, Controller::kFoundPerSource))
        if (runnable(settings, item.action)) out.push_back(entryOf(settings, std::move(item), {}));
    return out;
}

// The notice is declared before the controller in the class, so it exists when the controller
// takes its reference. The catalogue callback captures the parameter and not settings_, which is
// initialised after the controller.
PaletteRuntime::PaletteRuntime(PaletteNeeds needs, settings::SettingsRuntime& settings)
    : notice(needs.scheduler, needs.screens, needs.pointer),
      controller({.scheduler = needs.scheduler,
                  .apps = needs.apps,
                  .windows = needs.windows,
                  .screens = &needs.screens,
                  .pointer = needs.pointer,
                  .workspace = needs.workspace,
                  .pasteboard = needs.pasteboard,
                  .pointerMonitor = needs.pointerMonitor},
                 notice, [&settings] { return buildCatalogue(settings); }),
      settings_(settings) {
    controller.typedEntries = [this](const std::string& query) { return typedEntries(query); };
    controller.foundEntries = [&settings](std::string_view query) { return foundEntries(settings, query); };
    // The result of run is ignored: in a build without this action the calculation is still
    // copied, just not recorded.
    controller.copied = [this](const std::string& text) { run("clipboard.recordText", {{"text", text}}); };
    controller.tiles = [this] { return quickTiles(); };
    // Opens a panel: after the key is answered.
    settings.catalogue.add({.id = std::string(kActionId),
                            .title = "Quick Actions",
                            .defaultShortcut = "cmd+opt+space",
                            .run = [this](const settings::ActionArgs&) { controller.toggle(); },
                            .nextTurn = true},
                           this);
    settings.catalogue.add({.id = std::string(kHintActionId),
                            .title = "Window control hint",
                            .run = [this](const settings::ActionArgs&) { notice.show(std::string(kWindowControlHint)); }},
                           this);
    // First while Brisklet cannot control windows. It opens nothing: the hint is the answer.
    settings.paletteRows.add(
        settings::PalettePlace::access,
        [trust = needs.trust]() -> std::optional<settings::PaletteItem> {
            if (!trust || trust->isTrusted()) return std::nullopt;
            return settings::PaletteItem{
                .id = "system.accessibility",
                .title = "Window control unavailable…",
                .subtitle = "Required for Super+Tab switching, window snapping, and shortcuts",
                .category = "Access",
                .symbol = "hand.point.up.left",
                .keywords = {"accessibility", "permission", "trust", "grant", "allow", "privacy"},
                .badge = "Required",
                .action = std::string(kHintActionId)};
        },
        this);
    settings.catalogue.add({.id = std::string(kOpenPageActionId),
                            .title = "Open a settings page",
                            .run = [this](const settings::ActionArgs& args) {
                                // Tested when the action runs, since the hook is a public member
                                // that is assigned only after construction.
                                if (!openSettings) return;
                                auto page = args.find("page");
                                openSettings(page == args.end() ? std::nullopt : std::optional(page->second));
                            },
                            .nextTurn = true},
                           this);
    // Registered as a callback because settingsPages is still unset during construction; the pages
    // are asked for when the rows are read.
    settings.paletteRows.add({.place = settings::PalettePlace::settingsPages,
                              .read = [this] { return settingsPageItems(); }},
                             this);
    settings.showNotice = [this](const std::string& text) { notice.show(text); };
}

// The order matters. An open panel is dismissed while its view is still attached, so the window
// can be hidden. The view pointers are cleared next, because the views are declared after the
// notice and the controller and are therefore destroyed before them. Last, everything registered
// with this object as owner is removed, since those callbacks would otherwise refer to a destroyed
// object.
PaletteRuntime::~PaletteRuntime() {
    if (controller.isOpen()) controller.panel().dismiss();
    controller.setView(nullptr);
    notice.setView(nullptr);
    settings_.showNotice = nullptr;
    settings_.menuRows.removeOwnedBy(this);
    settings_.paletteRows.removeOwnedBy(this);
    settings_.catalogue.removeOwnedBy(this);
}

// Ownership stays here; the notice and the controller receive plain pointers, which the destructor
// clears before the views go.
void PaletteRuntime::attachViews(std::unique_ptr<NoticeView> noticeView, std::unique_ptr<PanelView> panelView) {
    noticeView_ = std::move(noticeView);
    panelView_ = std::move(panelView);
    notice.setView(noticeView_.get());
    controller.setView(panelView_.get());
}

bool PaletteRuntime::has(std::string_view action) const {
    const auto* a = settings_.catalogue.find(action);
    return a && a->run;
}

// The arguments are passed on unchecked. True means that the action was called, not that it
// succeeded.
bool PaletteRuntime::run(std::string_view action, const std::map<std::string, std::string>& args) {
    const auto* a = settings_.catalogue.find(action);
    if (!a || !a->run) return false;
    a->run(args);
    return true;
}

std::vector<settings::PaletteItem> PaletteRuntime::settingsPageItems() const {
    std::vector<settings::PaletteItem> items;
    // No hook means no page entries, as in a program that attaches no views.
    if (!settingsPages) return items;
    for (auto& page : settingsPages()) {
        std::string lower = page.title;
        // Lowers ASCII letters only, independent of the locale. Other bytes pass unchanged, so a
        // UTF-8 title with accented letters stays valid text.
        for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The place numbers the entry while the page's own id travels as the argument. A page
        // "Displays" at place 3 becomes "settings.3", titled "Open Displays settings" with the
        // keyword "displays". Places must differ between pages, or two entries would share an
        // identifier.
        items.push_back({.id = "settings." + std::to_string(page.place),
                         .title = "Open " + page.title + " settings",
                         .subtitle = "Jump directly to " + page.title + " in Brisklet Settings",
                         .category = "Settings",
                         .symbol = page.icon,
                         .keywords = {"preferences", "config", "settings", lower},
                         .action = std::string(kOpenPageActionId),
                         .args = {{"page", page.id}}});
    }
    return items;
}

// Each tile runs a catalogue action; a tile whose action the build lacks is left out.
std::vector<Tile> PaletteRuntime::quickTiles() {
    struct TileChoice {
        const char *title, *symbol, *tint;
        std::string_view action;
        std::map<std::string, std::string> args;
    };
    // The order here is the order on screen, left to right.
    const TileChoice choices[] = {
        {"OCR Text", "text.viewfinder", "green", settings::action::ocr, {}},
        {"Color Picker", "eyedropper", "pink", settings::action::colorPicker, {}},
        {"Clipboard", "doc.on.clipboard", "orange", "tool.clipboard", {{"enable", "1"}}},
        {"Media Studio", "photo.stack", "purple", settings::action::mediaStudio, {}},
        {"Awake 1h", "cup.and.saucer.fill", "orange", "awake.start", {{"minutes", "60"}}},
    };
    std::vector<Tile> out;
    for (const auto& choice : choices) {
        if (!has(choice.action)) continue;
        // The name and arguments are copied into the callback, because the local array is gone
        // when the tile is clicked.
        out.push_back({.title = choice.title,
                       .symbol = choice.symbol,
                       .tint = choice.tint,
                       .run = [this, action = std::string(choice.action), args = choice.args] { run(action, args); }});
    }
    return out;
}

// A typed timer and a dimming level, each only when the build has the action behind it.
std::vector<Entry> PaletteRuntime::typedEntries(const std::string& query) {
    std::vector<Entry> out;
    // The minutes are part of the identifier, so 90 gives "awake.dynamic.90" and the argument
    // "90". Editing the number therefore makes a different entry. The value is captured by copy,
    // as the optional ends with this block.
    if (auto minutes = parseAwakeMinutes(query); minutes && has("awake.start")) {
        out.push_back({.id = "awake.dynamic." + std::to_string(*minutes),
                       .title = "Keep awake for " + formatDuration(*minutes),
                       .subtitle = "Start a custom timer right now",
                       .category = "Keep Awake",
                       .symbol = "cup.and.saucer.fill",
                       .keywords = {"awake", "timer", "sleep"},
                       .badge = "Timer",
                       .run = [this, m = *minutes] { run("awake.start", {{"minutes", std::to_string(m)}}); }});
    }
    // Zero is a valid level and means reset. 40 gives "display.dim.40" with the badge "40%" and
    // runs displays.dim; 0 gives "display.dim.0" with the badge "Reset" and runs displays.reset
    // without arguments. The test is on the optional, not on the number, so 0 is not mistaken for
    // no match.
    if (auto percent = parseDimPercent(query); percent && has("displays.dim")) {
        auto p = *percent;
        out.push_back({.id = "display.dim." + std::to_string(p),
                       .title = p > 0 ? "Dim screen by " + std::to_string(p) + "%" : "Clear screen dimming",
                       .subtitle = p > 0 ? "Apply soft screen dimmer overlay (up to 70%)"
                                         : "Restore normal screen brightness immediately",
                       .category = "Displays",
                       .symbol = p > 0 ? "moon.fill" : "sun.max.fill",
                       .keywords = {"dim", "brightness", "display", "screen"},
                       .badge = p > 0 ? std::to_string(p) + "%" : "Reset",
                       // The display tool knows whether a screen was dimmed and says so
                       // itself; the palette claims nothing.
                       .run = [this, p] {
                           if (p > 0)
                               run("displays.dim", {{"percent", std::to_string(p)}});
                           else
                               run("displays.reset", {});
                       }});
    }
    return out;
}

}  // namespace palette
