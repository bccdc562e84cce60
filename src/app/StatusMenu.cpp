/*
 * Builds the tray menu as a list of plain items and works out the icon's state, the click routes,
 * the popover position and the custom icon's size. build reads trust, settings and added rows at
 * the moment it is called, so an item list is a snapshot and goes stale when they change. Rows
 * carry their own callbacks, some of which refer to the toolbox, the layout menu or the desktop
 * entries, so these must outlive the list. Rows whose effect an open settings window should show
 * go through refreshing.
 */
#include "app/StatusMenu.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>

#include "awake/AwakeRuntime.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "onboarding/OnboardingState.h"
#include "platform/DesktopEntries.h"
#include "platform/Trust.h"
#include "settings/KeyNames.h"
#include "settings/SettingsRuntime.h"

namespace app {

namespace {

using Kind = MenuItem::Kind;

MenuItem separator() { return MenuItem{Kind::separator, {}, {}, {}, {}, {}, {}}; }
MenuItem info(std::string title) { return MenuItem{Kind::info, std::move(title), {}, {}, {}, {}, {}}; }
MenuItem submenu(std::string title, std::vector<MenuItem> items) {
    return MenuItem{Kind::submenu, std::move(title), {}, {}, {}, std::move(items), {}};
}

}  // namespace

StatusMenu::StatusMenu(StatusMenuContext context) : c_(std::move(context)) {}

// A missing trust object counts as not trusted, so callers need no null check of their own.
bool StatusMenu::trusted() const { return c_.trust && c_.trust->isTrusted(); }

MenuItem StatusMenu::action(std::string title, std::function<void()> run, std::optional<bool> checked) const {
    return MenuItem{Kind::action, std::move(title), checked, {}, {}, {}, std::move(run)};
}

// The returned function holds copies of both callbacks and not this object, so a row can still run
// after the StatusMenu is gone. The refresh comes second so that the window reads the state after
// the change; it runs even when there is no action.
std::function<void()> StatusMenu::refreshing(std::function<void()> run) const {
    auto refresh = c_.refreshSettings;
    return [run = std::move(run), refresh] {
        if (run) run();
        if (refresh) refresh();
    };
}

// A stored shortcut is not enough: it must parse, and the bindings must map it back to this
// action. When two actions store the same shortcut, at most one of them shows it. If no key names
// are found, the stored text itself is appended.
std::string StatusMenu::formattedTitle(const std::string& title, const std::string& actionId) const {
    auto& prefs = c_.settings.preferences;
    auto text = prefs.shortcutText(actionId);
    if (text.empty()) return title;
    auto shortcut = settings::Shortcut::parse(text);
    if (!shortcut) return title;
    auto bound = prefs.bindings().find(*shortcut);
    if (bound == prefs.bindings().end() || bound->second != actionId) return title;
    auto names = settings::keyNameString(text);
    return title + "   " + (names.empty() ? text : names);
}

std::string StatusMenu::remainingText(base::WallTime now, base::WallTime until) {
    return awake::AwakeRuntime::remainingText(now, until);
}

std::vector<MenuItem> StatusMenu::build() {
    std::vector<MenuItem> menu;
    // Both menu forms end with these rows, so they are made once here. The updates row is added
    // only where its callback exists.
    auto updates = action("Check for Updates…", c_.showUpdates);
    auto quit = action("Quit Brisklet", c_.quit);
    quit.key = "Ctrl+Q";

    // The first-start form leads to the setup window; a build without one offers the whole
    // menu instead of a dead end.
    if (!c_.defaults.get(onboarding::kOnboardingCompleted) && c_.showWelcome) {
        auto setup = action("Continue Setup…", c_.showWelcome);
        setup.icon = "sparkles";
        menu.push_back(std::move(setup));
        menu.push_back(info("Finish the 3-step setup to unlock Brisklet"));
        menu.push_back(separator());
        if (c_.showUpdates) menu.push_back(std::move(updates));
        menu.push_back(std::move(quit));
        return menu;
    }
    // Runs after the setup form has returned and before the rows are gathered, so the rows read
    // the state the resync leaves behind.
    if (trusted() && c_.resync) c_.resync();

    // What must not wait (a meeting recording) leads.
    std::ranges::move(addedRows(settings::MenuPlace::top), std::back_inserter(menu));
    // The condition covers both callbacks: a ready version without an updates window to open gives
    // no row, and updateReady is not called when it is empty. The separator belongs to this row
    // and goes with it.
    if (auto version = c_.showUpdates && c_.updateReady ? c_.updateReady() : std::nullopt) {
        auto ready = action("Update available: Brisklet " + *version + "…", c_.showUpdates);
        ready.icon = "software-update-available";
        menu.push_back(std::move(ready));
        menu.push_back(separator());
    }
    if (c_.hasAction && c_.hasAction("palette")) {
        // Copies the callback instead of capturing this, so the row does not depend on the menu
        // object.
        auto palette = action(formattedTitle("Quick Actions…", "palette"), [run = c_.runAction] { run("palette"); });
        palette.icon = "system-search";
        menu.push_back(std::move(palette));
    }
    auto settingsItem = action("Brisklet Settings…", c_.openSettings);
    settingsItem.key = "Ctrl+,";
    settingsItem.icon = "preferences-system";
    menu.push_back(std::move(settingsItem));
    if (c_.showWelcome) {
        auto welcome = action("Welcome & Setup…", c_.showWelcome);
        welcome.icon = "sparkles";
        menu.push_back(std::move(welcome));
    }
    menu.push_back(separator());

    // Without a resync callback the row still appears, but its run is empty.
    if (!trusted()) menu.push_back(action("Check Window Control Again", c_.resync ? refreshing(c_.resync) : nullptr));
    menu.push_back(submenu("Switcher and access", switcherItems()));
    // Dictation's rows come with dictation; until then the submenu is left out.
    if (auto dictation = addedRows(settings::MenuPlace::dictation); !dictation.empty())
        menu.push_back(submenu("Dictation and files", std::move(dictation)));
    if (trusted()) {
        std::vector<MenuItem> layouts;
        // The id is copied because the row may run long after this list of entries is gone; the
        // layout menu itself is held by reference.
        for (auto& e : c_.settings.layoutMenu.build()) {
            if (e.separator)
                layouts.push_back(separator());
            else
                layouts.push_back(action(e.title, [&menu = c_.settings.layoutMenu, id = e.id] { menu.apply(id); }));
        }
        menu.push_back(submenu("Arrange window", std::move(layouts)));
    }
    // The rows decide whether the submenu exists; the title may be replaced by the row registry,
    // with "Keep awake" as the fallback.
    if (auto awake = addedRows(settings::MenuPlace::awake); !awake.empty())
        menu.push_back(submenu(c_.settings.menuRows.title(settings::MenuPlace::awake).value_or("Keep awake"),
                               std::move(awake)));
    menu.push_back(submenu("Tools", toolItems()));
    menu.push_back(separator());
    for (auto [id, title, icon] : {std::tuple{"share", "Share Brisklet (Copy Link)", "emblem-shared"},
                                   std::tuple{"feedback", "Send Feedback or Feature Request…", ""}})
        if (c_.hasAction && c_.hasAction(id)) {
            menu.push_back(action(title, [run = c_.runAction, id = std::string(id)] { run(id); }));
            menu.back().icon = icon;
        }
    // Moving these is fine here, as the setup form that also moves them has already returned.
    if (c_.showUpdates) menu.push_back(std::move(updates));
    menu.push_back(std::move(quit));
    return menu;
}

std::vector<MenuItem> StatusMenu::switcherItems() const {
    std::vector<MenuItem> items;
    items.push_back(info(trusted() ? "Window control allowed" : "Window control unavailable"));
    // The mark is the state at build time, while the click reads the state again before switching
    // it.
    if (auto* entries = c_.entries)
        items.push_back(action("Launch at login", refreshing([entries] { toggleLaunchAtLogin(*entries); }),
                               entries->launchesAtLogin()));
    std::ranges::move(addedRows(settings::MenuPlace::switcher), std::back_inserter(items));
    return items;
}

std::vector<MenuItem> StatusMenu::toolItems() const {
    std::vector<MenuItem> items;
    for (auto [id, title] : {std::pair{"ocr", "Capture text from screen (OCR)"},
                             std::pair{"colorPicker", "Pick color from screen"},
                             std::pair{"plainPaste", "Paste as plain text"},
                             std::pair{"mediaStudio", "Image & Media Studio…"}}) {
        if (c_.hasAction && c_.hasAction(id))
            items.push_back(action(formattedTitle(title, id), [run = c_.runAction, id = std::string(id)] { run(id); }));
    }
    auto& toolbox = c_.settings.toolbox;
    // Divides the catalogue actions from the desktop tools, and is needed only when at least one
    // tool follows.
    if (!toolbox.enabled().empty()) items.push_back(separator());
    for (auto tool : settings::kAllDesktopTools) {
        if (!toolbox.isEnabled(tool)) continue;
        std::string title;
        switch (tool) {
            case settings::DesktopTool::clipboard: title = "Clipboard history"; break;
            case settings::DesktopTool::shelf: title = "File shelf"; break;
            case settings::DesktopTool::divider: {
                // The title names what a click would do. A missing divider module reads as not
                // collapsed and gives "Hide tray icons".
                auto* divider = toolbox.module(tool);
                title = divider && divider->collapsed() ? "Show tray icons" : "Hide tray icons";
                break;
            }
            case settings::DesktopTool::displays: title = "Display controls"; break;
        }
        items.push_back(action(formattedTitle(title, settings::toolIdentifier(tool)),
                               [&toolbox, tool] { toolbox.open(tool); }));
    }
    // These rows depend on the tools as well: with no desktop tool enabled they are left out,
    // separator included.
    if (auto added = addedRows(settings::MenuPlace::toolsEnd); !added.empty() && !toolbox.enabled().empty()) {
        items.push_back(separator());
        std::ranges::move(added, std::back_inserter(items));
    }
    return items;
}

std::vector<MenuItem> StatusMenu::addedRows(settings::MenuPlace place) const {
    std::vector<MenuItem> items;
    for (auto& row : c_.settings.menuRows.shown(place)) {
        if (row.separatorBefore) items.push_back(separator());
        // The callback decides the kind: a row with one becomes an action with its mark, a row
        // without one becomes a plain info line, and its mark is dropped.
        if (row.run)
            items.push_back(action(std::move(row.text.title), refreshing(std::move(row.run)), row.text.checked));
        else
            items.push_back(info(std::move(row.text.title)));
    }
    return items;
}

StatusMenu::Icon StatusMenu::icon() const {
    auto& keepAwake = c_.awake.keepAwake;
    auto options = keepAwake.rules().options();
    Icon out;
    out.visible = !options.hideIcon;
    out.active = keepAwake.active();
    // The text beside the image needs both the option and a session with an end; a session without
    // end shows the image alone. The leading space sets the text off from the image.
    if (options.showEnd)
        if (auto until = keepAwake.until()) out.title = " " + c_.awake.extras.title(*until);
    if (out.active) out.customPath = options.iconPath;
    return out;
}

void StatusMenu::toggleLaunchAtLogin(platform::DesktopEntries& entries) {
    // Asks for the opposite of the current state. The returned value is the failure message, so an
    // empty optional means success.
    if (auto failure = entries.setLaunchAtLogin(!entries.launchesAtLogin()))
        base::logLine("launch at login change failed: " + *failure);
}

TrayRoute routeTrayClick(TrayClick click, bool dividerEnabled, bool hasPopover) {
    if (click == TrayClick::alt || click == TrayClick::middle)
        return dividerEnabled ? TrayRoute::openDivider : TrayRoute::showMenu;
    if (click == TrayClick::right || click == TrayClick::ctrl) return TrayRoute::showMenu;
    return hasPopover ? TrayRoute::togglePopover : TrayRoute::showMenu;
}

// An icon at (1800, 0) of 24 by 24 on a 1920 by 1080 screen, with a 300 by 200 popover, gives x =
// 1800 + 12 - 150 = 1662, pulled back to 1620 so the right edge fits. Its centre lies in the upper
// half, so y is 24.
std::pair<int, int> popoverOrigin(Rect icon, int width, int height, Rect screen) {
    int x = icon.x + icon.width / 2 - width / 2;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A popover wider than the screen then starts at the left edge; the height is
    // treated alike below.
    x = std::clamp(x, screen.x, std::max(screen.x, screen.x + screen.width - width));
    bool upper = icon.y + icon.height / 2 < screen.y + screen.height / 2;
    int y = upper ? icon.y + icon.height : icon.y - height;
    y = std::clamp(y, screen.y, std::max(screen.y, screen.y + screen.height - height));
    return {x, y};
}

IconSize fitIconSize(double w, double h) {
    constexpr double kBox = 18;
    // Written as a negated comparison so that NaN also ends up here.
    if (!(w > 0) || !(h > 0)) return {18, 18};
    // The smaller ratio makes the longer side 18: 64 by 32 gives 18 by 9, and a 9 by 9 image grows
    // to 18 by 18. For 360 by 5 the height comes to 0.25 and rounds to 0, so the floor of 1 keeps
    // the image from vanishing.
    double s = std::min(kBox / w, kBox / h);
    // std::round rounds halves away from zero.
    return {std::max(static_cast<int>(std::round(w * s)), 1), std::max(static_cast<int>(std::round(h * s)), 1)};
}

}  // namespace app
