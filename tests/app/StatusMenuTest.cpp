// The tray menu's two forms, its marks and shortcut suffixes, the remaining-time line, and
// what the tray icon shows.
#include <gtest/gtest.h>

#include "app/DesktopNeeds.h"
#include "app/StatusMenu.h"
#include "awake/AwakeRuntime.h"
#include "settings/SettingsRuntime.h"
#include "support/TestDesktop.h"
#include "keyboard/KeyboardRuntime.h"
#include "settings/WindowSettings.h"
#include "switcher/SwitcherRuntime.h"

namespace {

using app::MenuItem;

// A fresh simulated desktop with the runtimes the menu reads, built anew in each test. Members are
// initialised in declaration order and take references to earlier ones, so desk must stay first,
// settings before awake, keyboard before switcher, and menu after everything its context names.
struct MenuDesk {
    testing_support::TestDesktop desk;
    settings::SettingsRuntime settings{{desk.scheduler, desk.defaults}};
    awake::AwakeRuntime awake{app::awakeNeeds(desk.scheduler, desk.defaults, desk.desktop), settings};
    keyboard::KeyboardRuntime keyboard{app::keyboardNeeds(desk.scheduler, desk.defaults, desk.desktop)};
    // The lambda runs at once, so the queue mode is already Inline when the SwitcherRuntime is
    // constructed. It receives keyboard.hub, which is why keyboard is declared above it.
    switcher::SwitcherRuntime switcher{[this] {
                                           auto needs = app::switcherNeeds(desk.scheduler, desk.defaults, desk.desktop);
                                           needs.queueMode = base::SerialQueue::Mode::Inline;
                                           return needs;
                                       }(),
                                       keyboard.hub, {}};
    switcher::QuitGuard& guard = switcher.quitGuard;
    // Log of the context's callbacks in the order they ran. Building a full menu with trust adds
    // "resync" here, so tests that check a row's own call clear the log first.
    std::vector<std::string> calls;
    // Action ids that hasAction reports as present. It starts empty, so rows that depend on an
    // action, such as "palette" or "ocr", are absent until a test names them.
    std::set<std::string> actions;
    // Version handed to the menu through updateReady; while it is empty no update row is built.
    std::optional<std::string> readyVersion;

    // The callbacks capture this and read the members when they are called, so a test may change
    // actions or readyVersion after construction and the next build() sees it.
    app::StatusMenu menu{app::StatusMenuContext{
        .defaults = desk.defaults,
        .awake = awake,
        .settings = settings,
        .trust = &desk.sim.trust,
        .entries = &desk.sim.entries,
        .hasAction = [this](const std::string& id) { return actions.contains(id); },
        .runAction = [this](const std::string& id) { calls.push_back("run " + id); },
        .openSettings = [this] { calls.push_back("settings"); },
        .showWelcome = [this] { calls.push_back("welcome"); },
        .showUpdates = [this] { calls.push_back("updates"); },
        .updateReady = [this] { return readyVersion; },
        .quit = [this] { calls.push_back("quit"); },
        .resync = [this] { calls.push_back("resync"); },
        .refreshSettings = [this] { calls.push_back("refresh"); },
    }};

    // Setup counts as finished by default, because without that flag the menu shrinks to its short
    // form. Tests of a first start take the flag away again.
    MenuDesk() {
        desk.defaults.setBoolean("onboardingCompleted", true);
        switcher.addMenuRows(settings.menuRows);
    }
};

// One line per item: submenu items indented, marks as [x] / [ ], keys after a bar.
std::vector<std::string> outline(const std::vector<MenuItem>& items, const std::string& indent = "") {
    // Each call returns the lines of one level and its caller appends them after the submenu's own
    // line, so the result is in reading order. Two more spaces of indent are added per level.
    std::vector<std::string> out;
    for (auto& i : items) {
        std::string line = indent;
        // An unset mark and a false one differ: an item that cannot be checked gets no prefix,
        // while one that is merely off gets "[ ] ".
        if (i.checked) line += *i.checked ? "[x] " : "[ ] ";
        switch (i.kind) {
            case MenuItem::Kind::separator: line += "---"; break;
            case MenuItem::Kind::info: line += "(" + i.title + ")"; break;
            default: line += i.title;
        }
        if (!i.key.empty()) line += " | " + i.key;
        out.push_back(line);
        if (i.kind == MenuItem::Kind::submenu) {
            // This submenu is reduced to a single "..." line, so the expected lists need not spell
            // out its rows. The continue skips the recursion that would print them.
            if (i.title == "Arrange window") {
                out.push_back(indent + "  ...");
                continue;
            }
            auto inner = outline(i.items, indent + "  ");
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    return out;
}

// Depth-first search by exact title, looking at an item before its children. The pointer refers
// into the vector passed in. With a temporary, as in find(d.menu.build(), "Off")->run(), it holds
// until the end of that statement; to keep it longer, store the items first. A title found nowhere
// gives nullptr, which the tests also use to check that a row is absent.
const MenuItem* find(const std::vector<MenuItem>& items, const std::string& title) {
    for (auto& i : items) {
        if (i.title == title) return &i;
        if (auto* inner = find(i.items, title)) return inner;
    }
    return nullptr;
}

}  // namespace

TEST(StatusMenu, BeforeSetupIsFinishedTheMenuHasExactlyFiveEntriesAndResyncsNothing) {
    MenuDesk d;
    // The key is removed rather than set to false, so this covers a store that has never held it.
    // The false value is covered by the test of the ready release.
    d.desk.defaults.remove("onboardingCompleted");
    auto items = d.menu.build();
    EXPECT_EQ(outline(items), (std::vector<std::string>{"Continue Setup…", "(Finish the 3-step setup to unlock Brisklet)",
                                                        "---", "Check for Updates…", "Quit Brisklet | Ctrl+Q"}));
    // Trust is granted on this desk, yet building the short menu logs nothing, whereas the full
    // menu would log "resync".
    EXPECT_TRUE(d.calls.empty());
    // Items 0 and 4 are the setup and quit rows; 1 is the info line, 2 the separator and 3 the
    // update check.
    items[0].run();
    items[4].run();
    EXPECT_EQ(d.calls, (std::vector<std::string>{"welcome", "quit"}));
}

// A build without the setup window must not leave a first start at a dead end, and offers no
// row for a window it does not have.
TEST(StatusMenu, WithoutTheSetupWindowAFirstStartGetsTheWholeMenu) {
    MenuDesk d;
    d.desk.defaults.remove("onboardingCompleted");
    // A second context that leaves out hasAction, runAction, showWelcome, showUpdates,
    // updateReady, resync and refreshSettings. The menu has to build without them, and the missing
    // showWelcome is what lets a first start through to the full menu.
    app::StatusMenuContext context{
        .defaults = d.desk.defaults,
        .awake = d.awake,
        .settings = d.settings,
        .trust = &d.desk.sim.trust,
        .entries = &d.desk.sim.entries,
        .openSettings = [&d] { d.calls.push_back("settings"); },
        .quit = [&d] { d.calls.push_back("quit"); },
    };
    app::StatusMenu menu(context);
    auto items = menu.build();
    auto lines = outline(items);
    EXPECT_EQ(lines.front(), "Brisklet Settings… | Ctrl+,");
    EXPECT_NE(std::ranges::find(lines, "Keep awake"), lines.end());
    EXPECT_NE(std::ranges::find(lines, "Tools"), lines.end());
    // All three rows open windows whose callbacks this context does not supply, so none may be
    // listed.
    for (auto* absent : {"Continue Setup…", "Welcome & Setup…", "Check for Updates…"})
        EXPECT_EQ(std::ranges::find(lines, absent), lines.end()) << absent;
    EXPECT_EQ(lines.back(), "Quit Brisklet | Ctrl+Q");
    // The first row must be wired as well as shown. The log then holds "settings" alone, since
    // this context has no resync callback to add an entry.
    items.front().run();
    EXPECT_EQ(d.calls, std::vector<std::string>{"settings"});
}

TEST(StatusMenu, TheFullMenuInItsOrderWithItsMarks) {
    MenuDesk d;
    d.desk.defaults.setBoolean("blockCmdQ", true);
    // The mode decides the row's wording: with "block" it reads "Block Super+Q", while the toggle
    // test below, which stores no mode, finds it as "Hold Super+Q to quit".
    d.desk.defaults.setString("quitGuardMode", "block");
    d.desk.sim.entries.atLogin = true;
    // The shelf is switched on before the clipboard, yet the menu lists "Clipboard history" first,
    // so the row order does not follow the order of enabling.
    d.settings.toolbox.set(settings::DesktopTool::shelf, true);
    d.settings.toolbox.set(settings::DesktopTool::clipboard, true);
    // An assertion, because the "[x] Indefinitely" mark and the "(Manual session)" line below both
    // depend on this session having started.
    ASSERT_TRUE(d.awake.keepAwake.startPreset(awake::KeepAwake::Session::indefinite));
    auto items = d.menu.build();
    // The whole outline is compared, so an added, missing or reordered row fails the test. No
    // action ids are set here, so "Tools" begins with its separator and goes straight to the two
    // enabled tools.
    EXPECT_EQ(outline(items), (std::vector<std::string>{
                                  "Brisklet Settings… | Ctrl+,",
                                  "Welcome & Setup…",
                                  "---",
                                  "Switcher and access",
                                  "  (Window control allowed)",
                                  "  [x] Launch at login",
                                  "  [x] Show thumbnails",
                                  "  [x] Block Super+Q",
                                  "Arrange window",
                                  "  ...",
                                  "Keep awake",
                                  "  [ ] Off",
                                  "  [x] Indefinitely",
                                  "  [ ] 1 hour",
                                  "  [ ] 2 hours",
                                  "  [ ] 4 hours",
                                  "  [ ] 8 hours",
                                  "  (Manual session)",
                                  "  Timers and rules…",
                                  "  ---",
                                  "  [ ] Keep display awake",
                                  "  [ ] Keep awake at launch",
                                  "Tools",
                                  "  ---",
                                  "  Clipboard history",
                                  "  File shelf",
                                  "---",
                                  "Check for Updates…",
                                  "Quit Brisklet | Ctrl+Q",
                              }));
    // Opening the menu with trust re-synced the keyboard hub.
    EXPECT_EQ(d.calls, std::vector<std::string>{"resync"});
}

// The rows around the tool submenus: what must not wait, the update, Quick Actions (with the
// palette's shortcut only while it is bound to the palette), Settings and Welcome; at the end
// Share and Feedback. Each runs its action.
TEST(StatusMenu, TheLeadingAndClosingRowsInTheirOrder) {
    MenuDesk d;
    d.actions = {"palette", "share", "feedback"};
    d.readyVersion = "2.0.0";
    // A row for the very top of the menu. Its nullopt means no check mark, and &d is the owner
    // under which removeOwnedBy takes it out at the end.
    d.settings.menuRows.add({.place = settings::MenuPlace::top,
                             .read = [] { return settings::MenuRowText{"Stop meeting recording", std::nullopt}; },
                             .run = [] {}},
                            &d);
    // The shortcuts are applied in the order listed, which matters in the last case, where the
    // second assignment takes the chord from the first.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> shortcuts;
        std::string quickActions;
    };
    // The stored text "cmd+opt+space" is displayed as "Super+Alt+Space". In the third case the
    // palette still has that text, but the chord was given to "left" afterwards, so a suffix on
    // Quick Actions would promise a key that does something else.
    const std::vector<Case> cases{
        {"bound to the palette", {{"palette", "cmd+opt+space"}}, "Quick Actions…   Super+Alt+Space"},
        {"unbound", {{"palette", ""}}, "Quick Actions…"},
        {"taken by another action", {{"palette", "cmd+opt+space"}, {"left", "cmd+opt+space"}}, "Quick Actions…"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& [id, text] : c.shortcuts) d.settings.preferences.setShortcut(id, text);
        auto items = d.menu.build();
        auto lines = outline(items);
        // Seven leading and five closing lines are cut out below, 7 + 5 = 12, so with at least 12
        // lines both slices stay inside the vector and do not overlap.
        ASSERT_GE(lines.size(), 12u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
                  (std::vector<std::string>{"Stop meeting recording", "Update available: Brisklet 2.0.0…", "---",
                                            c.quickActions, "Brisklet Settings… | Ctrl+,", "Welcome & Setup…", "---"}));
        // Outline lines and items share their indices only until the first submenu adds nested
        // lines. Row 3 comes before any submenu, so it is Quick Actions in both.
        EXPECT_EQ(items[3].icon, "system-search");
        EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
                  (std::vector<std::string>{"---", "Share Brisklet (Copy Link)", "Send Feedback or Feature Request…",
                                            "Check for Updates…", "Quit Brisklet | Ctrl+Q"}));
        // Drops the "resync" that build() logged, so that only the two runs below are compared.
        d.calls.clear();
        items[3].run();
        // Counted from the end because the number of rows in between can vary: Quit is size - 1,
        // the update check - 2, Feedback - 3 and Share - 4.
        items[items.size() - 4].run();
        EXPECT_EQ(d.calls, (std::vector<std::string>{"run palette", "run share"}));
        // The cases share one desk, so the chord given to "left" is released before another case
        // could inherit it.
        d.settings.preferences.setShortcut("left", "");
    }
    d.settings.menuRows.removeOwnedBy(&d);
}

TEST(StatusMenu, AReleaseReadyToInstallLeadsTheMenuOnlyOnceSetupIsDone) {
    MenuDesk d;
    d.readyVersion = "2.0.0";
    auto items = d.menu.build();
    // Guards the three fixed indices read below.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].title, "Update available: Brisklet 2.0.0…");
    EXPECT_EQ(items[1].kind, MenuItem::Kind::separator);
    EXPECT_EQ(items[2].title, "Brisklet Settings…");
    // Building the menu logged "resync"; without clearing, the comparison with "updates" alone
    // would fail.
    d.calls.clear();
    items[0].run();
    EXPECT_EQ(d.calls, std::vector<std::string>{"updates"});
    // The flag is now stored as false instead of missing, and readyVersion is still set. The row
    // disappears all the same, so unfinished setup wins over a waiting release.
    d.desk.defaults.setBoolean("onboardingCompleted", false);
    EXPECT_FALSE(find(d.menu.build(), "Update available: Brisklet 2.0.0…"));
}

TEST(StatusMenu, RowsFollowTrustTheSwitcherAndTheActionsOfTheBuild) {
    MenuDesk d;
    // Two switches are turned off together. Lost trust brings the "Check Window Control Again" row
    // and takes away "Arrange window"; the disabled switcher replaces the thumbnails row with the
    // offer to use it for Super+Tab.
    d.desk.world().trusted = false;
    d.desk.defaults.setBoolean("useSwitcher", false);
    d.actions = {"ocr"};
    d.settings.preferences.setShortcut("ocr", "cmd+opt+o");
    auto lines = outline(d.menu.build());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"Brisklet Settings… | Ctrl+,", "Welcome & Setup…", "---",
                                        "Check Window Control Again", "Switcher and access"}));
    EXPECT_EQ(lines[5], "  (Window control unavailable)");
    EXPECT_NE(std::ranges::find(lines, "  Use Brisklet for Super+Tab"), lines.end());
    EXPECT_EQ(std::ranges::find(lines, "  [x] Show thumbnails"), lines.end());
    EXPECT_EQ(std::ranges::find(lines, "Arrange window"), lines.end());
    EXPECT_NE(std::ranges::find(lines, "  Capture text from screen (OCR)   Super+Alt+O"), lines.end());
    EXPECT_TRUE(d.calls.empty());  // no resync without trust

    // A shortcut stored for OCR but bound to another action drops the suffix.
    d.settings.preferences.setShortcut("left", "cmd+opt+o");
    // The menu is built again because its titles are fixed at build time; the lines gathered
    // earlier keep the old suffix.
    lines = outline(d.menu.build());
    EXPECT_NE(std::ranges::find(lines, "  Capture text from screen (OCR)"), lines.end());

    // Thumbnails without capture access: the mark stays and two repair rows follow.
    d.desk.defaults.setBoolean("useSwitcher", true);
    // Only window capture is refused here; trust is still off from the start of the test, so the
    // thumbnail rows do not depend on it.
    d.desk.sim.windowCapture.granted = false;
    lines = outline(d.menu.build());
    auto row = std::ranges::find(lines, "  [x] Show thumbnails (needs the Composite extension)");
    // Stops the test before row + 1 and row + 2 are read from an end iterator.
    ASSERT_NE(row, lines.end());
    EXPECT_EQ(*(row + 1), "  Check Window Pictures Again");
    EXPECT_EQ(*(row + 2), "  Relaunch Brisklet to apply thumbnails");
}

TEST(StatusMenu, KeepAwakeMarksAndTheRemainingTime) {
    MenuDesk d;
    // Returns the submenu's own rows without indent: 0 is Off, 1 to 5 are the presets from
    // Indefinitely to 8 hours, and 6 is the status line.
    auto awakeLines = [&] {
        auto items = d.menu.build();
        auto* sub = find(items, "Keep awake");
        // During a timed session the submenu's title becomes "Keep awake until " plus a time, so
        // the exact search finds nothing and the prefix is tried. The items are held in a local
        // because sub points into them.
        if (!sub) {
            for (auto& i : items)
                if (i.title.starts_with("Keep awake until ")) sub = &i;
        }
        return outline(sub ? sub->items : std::vector<MenuItem>{});
    };
    // Off is marked with no session.
    EXPECT_EQ(awakeLines()[0], "[x] Off");

    // A 2-hour session from the menu: its preset is marked and the minutes left show.
    find(d.menu.build(), "2 hours")->run();
    auto lines = awakeLines();
    EXPECT_EQ(lines[3], "[x] 2 hours");
    // 7200 seconds are 120 full minutes, and no simulated time has passed since the start.
    EXPECT_EQ(lines[6], "(120 minutes remaining)");
    // Leaves 30 seconds of the session. The remainder is rounded up, so the line says 1 minute and
    // not 0.
    d.desk.advance(std::chrono::seconds(7200 - 30));
    EXPECT_EQ(awakeLines()[6], "(1 minutes remaining)");

    // The same length from a link is a custom session: nothing is marked.
    d.awake.keepAwake.start(7200, awake::kLinkSource);
    lines = awakeLines();
    // Covers Off and the five presets. Off must be unmarked too, because a session is running even
    // though no preset describes it.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(lines[i].substr(0, 4), "[ ] ") << lines[i];
    // The Off row also ends a session that was not started from the menu.
    find(d.menu.build(), "Off")->run();
    EXPECT_FALSE(d.awake.keepAwake.active());

    struct Case {
        double seconds;
        std::string text;
    };
    // A fixed moment is enough, since remainingText works from its two arguments and does not need
    // the desk's clock.
    auto now = base::WallTime{std::chrono::seconds(1000000)};
    // Minutes are rounded up and never fall below 1: 60 s gives 1, 60.001 s already gives 2, and
    // an end 30 s in the past still gives 1.
    for (auto& c : std::vector<Case>{{0.5, "1 minutes remaining"},
                                     {60, "1 minutes remaining"},
                                     {60.001, "2 minutes remaining"},
                                     {-30, "1 minutes remaining"},
                                     {3600, "60 minutes remaining"}}) {
        SCOPED_TRACE(c.seconds);
        // The cast cuts the fractional seconds to the clock's own tick, which must be fine enough
        // to keep the extra millisecond of the 60.001 case.
        auto until = now + std::chrono::duration_cast<base::WallTime::duration>(std::chrono::duration<double>(c.seconds));
        EXPECT_EQ(app::StatusMenu::remainingText(now, until), c.text);
    }
}

TEST(StatusMenu, TogglesWriteThroughTheirOwnersAndRefreshAnOpenSettingsWindow) {
    MenuDesk d;
    // Each toggle runs from a newly built menu, so it acts on the state left by the one before.
    // The results are read from the owners, not from the menu.
    find(d.menu.build(), "Launch at login")->run();
    EXPECT_TRUE(d.desk.sim.entries.atLogin);
    find(d.menu.build(), "Hold Super+Q to quit")->run();
    EXPECT_TRUE(d.guard.isEnabled());
    find(d.menu.build(), "Keep awake at launch")->run();
    EXPECT_TRUE(d.awake.keepAwake.atLaunch());
    // Read before the toggle, so the check below holds whichever value is the default.
    bool thumbnails = d.desk.defaults.get(settings::kShowThumbnails);
    find(d.menu.build(), "Show thumbnails")->run();
    // The log also contains a "resync" for every build, so only "refresh" is counted: one for each
    // of the four toggles above.
    int refreshes = static_cast<int>(std::ranges::count(d.calls, std::string("refresh")));
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(d.desk.defaults.get(settings::kShowThumbnails), !thumbnails);
    // A failed change is only logged; the next opening shows the real state.
    d.desk.sim.entries.failure = "permission denied";
    // Launch at login is on from the first toggle, so this run tries to switch it off and the
    // simulated failure prevents it.
    find(d.menu.build(), "Launch at login")->run();
    // Comparing the optional with true also fails for an unset mark, so the row must both have a
    // mark and show it checked.
    EXPECT_EQ(find(d.menu.build(), "Launch at login")->checked, true);
}

TEST(StatusMenu, TheTrayIconFollowsKeepAwakeAndItsOptions) {
    MenuDesk d;
    auto icon = d.menu.icon();
    EXPECT_TRUE(icon.visible);
    EXPECT_FALSE(icon.active);
    EXPECT_EQ(icon.title, "");
    d.awake.keepAwake.startPreset(awake::KeepAwake::Session::one);
    // icon() describes the state at the time of the call, so it is asked again after the session
    // starts.
    icon = d.menu.icon();
    EXPECT_TRUE(icon.active);
    // Without "showEnd" the title stays empty even for a timed session.
    EXPECT_EQ(icon.title, "");
}

TEST(StatusMenu, ACustomIconIsScaledIntoAnEighteenPointBoxAndReadOnlyWhenItsPathChanges) {
    struct Case {
        double w, h;
        app::IconSize expected;
    };
    // The smaller of 18/w and 18/h scales both sides. 36x18 takes 0.5 and becomes 18x9, and 9x9 is
    // enlarged by 2. 1x100 would be 0.18 wide, so a side is kept at 1 or more. 40x30 takes 0.45,
    // giving 18x13.5. A zero or negative side has no usable ratio and yields the full box.
    for (auto& c : std::vector<Case>{{36, 18, {18, 9}},
                                     {1, 100, {1, 18}},
                                     {18, 18, {18, 18}},
                                     {9, 9, {18, 18}},
                                     {100, 1, {18, 1}},
                                     {40, 30, {18, 14}},  // 13.5 rounds away from zero
                                     {0, 10, {18, 18}},
                                     {-4, 10, {18, 18}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(app::fitIconSize(c.w, c.h), c.expected);
    }

    struct Image {
        double w, h;
    };
    int reads = 0;
    bool readable = false;
    // The cache is given three functions: one to read a path, one to report an image's size and
    // one to scale it. This plain struct therefore stands in for a real picture, and its sides
    // show which size was requested.
    app::CustomIconCache<Image> cache(
        [&](const std::string&) -> std::optional<Image> {
            ++reads;
            if (!readable) return std::nullopt;
            return Image{36, 18};
        },
        [](const Image& i) { return std::pair{i.w, i.h}; },
        [](const Image&, app::IconSize s) { return Image{double(s.width), double(s.height)}; });
    // The first read fails, so there is no icon; it still counts as read number 1.
    EXPECT_FALSE(cache.icon("/icon.png"));
    readable = true;
    // A failed read is tried again at the next refresh.
    auto icon = cache.icon("/icon.png");
    ASSERT_TRUE(icon);
    // The 36x18 image comes back as 18x9, the size that fitIconSize gives in the table above.
    EXPECT_EQ(icon->w, 18);
    EXPECT_EQ(icon->h, 9);
    cache.icon("/icon.png");
    // One failed read and one successful one; the repeated call with the same path was answered
    // from the cache.
    EXPECT_EQ(reads, 2);
    // An empty path means no custom icon.
    EXPECT_FALSE(cache.icon(""));
    cache.icon("/icon.png");
    // Going to the empty path and back costs one more read, so the picture cached earlier under
    // the same path is not reused.
    EXPECT_EQ(reads, 3);
}

TEST(StatusMenu, ClicksOnTheTrayIconAndWhereThePopoverOpens) {
    using app::TrayClick;
    using app::TrayRoute;
    // divider and popover say whether each of them is available at the moment of the click.
    struct Case {
        TrayClick click;
        bool divider, popover;
        TrayRoute route;
    };
    // Alt and middle clicks open the divider if there is one, and a plain click toggles the
    // popover if there is one. Otherwise the route is the menu, so no click is left without
    // effect. Right and Ctrl clicks show the menu whatever is available.
    for (auto& c : std::vector<Case>{
             {TrayClick::alt, true, true, TrayRoute::openDivider},
             {TrayClick::middle, true, false, TrayRoute::openDivider},
             {TrayClick::alt, false, true, TrayRoute::showMenu},  // no divider: the menu, as a right click
             {TrayClick::middle, false, true, TrayRoute::showMenu},
             {TrayClick::alt, false, false, TrayRoute::showMenu},
             {TrayClick::right, true, true, TrayRoute::showMenu},
             {TrayClick::ctrl, false, true, TrayRoute::showMenu},
             {TrayClick::plain, true, true, TrayRoute::togglePopover},
             {TrayClick::plain, false, false, TrayRoute::showMenu},    // no control center yet
         }) {
        EXPECT_EQ(app::routeTrayClick(c.click, c.divider, c.popover), c.route);
    }
    app::Rect screen{0, 0, 1920, 1080};
    // Centring 364 under the icon gives 1880 + 12 - 182 = 1710, which would end at 2074, so x is
    // pulled back to 1920 - 364 = 1556. y is the icon's lower edge, 24.
    EXPECT_EQ(app::popoverOrigin({1880, 0, 24, 24}, 364, 500, screen), (std::pair{1556, 24}));
    // Here centring gives 10 + 12 - 182 = -160, raised to 0. Below the icon there is no room, as
    // 1080 + 500 passes the screen's edge, so the popover goes above it: 1056 - 500 = 556.
    EXPECT_EQ(app::popoverOrigin({10, 1056, 24, 24}, 364, 500, screen), (std::pair{0, 556}));
    // Nothing needs correcting here: 900 + 12 - 182 = 730.
    EXPECT_EQ(app::popoverOrigin({900, 0, 24, 24}, 364, 500, screen), (std::pair{730, 24}));
}

namespace {
// A divider that always reports itself collapsed, which makes its menu row read "Show tray icons".
// Opening and stopping do nothing, as the test only looks at the row.
struct CollapsedDivider : settings::DesktopModule {
    void open() override {}
    void stop() override {}
    bool collapsed() const override { return true; }
};
}  // namespace

TEST(StatusMenu, RowsSubsystemsAddReadTheirStateAtEveryOpening) {
    MenuDesk d;
    // An absent submenu and an empty one both come back as no lines.
    auto toolLines = [&] {
        auto items = d.menu.build();
        auto* tools = find(items, "Tools");
        return outline(tools ? tools->items : std::vector<MenuItem>{});
    };
    // Captured by reference in the row's read function, so changing it here changes the next menu
    // without registering the row again.
    std::optional<settings::MenuRowText> pause;
    int presses = 0;
    d.settings.menuRows.add({.place = settings::MenuPlace::toolsEnd, .read = [&] { return pause; }, .run = [&] {
                                 ++presses;
                             }});
    // No tool enabled: no separator and no added row, even one that reads something.
    pause = settings::MenuRowText{"Pause clipboard history"};
    EXPECT_TRUE(toolLines().empty());

    // Installed before any tool is switched on, so that the divider is created as the collapsed
    // one. The other tools get the placeholder.
    d.settings.toolbox.setFactory([](settings::DesktopTool tool) -> std::unique_ptr<settings::DesktopModule> {
        if (tool == settings::DesktopTool::divider) return std::make_unique<CollapsedDivider>();
        return settings::placeholderTool(tool);
    });
    d.settings.toolbox.set(settings::DesktopTool::clipboard, true);
    d.settings.toolbox.set(settings::DesktopTool::divider, true);
    // The first separator belongs to the tool rows and the second to the added rows, which is why
    // the second goes away when no added row has text.
    EXPECT_EQ(toolLines(), (std::vector<std::string>{"---", "Clipboard history", "Show tray icons", "---",
                                                     "Pause clipboard history"}));
    find(d.menu.build(), "Pause clipboard history")->run();
    EXPECT_EQ(presses, 1);
    // A row that reads nothing now is left out with its separator.
    pause.reset();
    EXPECT_EQ(toolLines(), (std::vector<std::string>{"---", "Clipboard history", "Show tray icons"}));

    // Dictation's submenu shows once a row is added to it, before "Arrange window".
    EXPECT_FALSE(find(d.menu.build(), "Dictation and files"));
    // The second field of the row text is its check mark, so true appears as "[x]". The row is
    // registered under &d so that it can be removed separately from the pause row, which was added
    // without that owner.
    d.settings.menuRows.add({.place = settings::MenuPlace::dictation,
                             .read = [] { return settings::MenuRowText{"Enable dictation", true}; },
                             .run = [] {}},
                            &d);
    auto lines = outline(d.menu.build());
    auto at = std::ranges::find(lines, "Dictation and files");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "  [x] Enable dictation");
    EXPECT_EQ(*(at + 2), "Arrange window");
    d.settings.menuRows.removeOwnedBy(&d);
    // The submenu exists only while it has rows, so removing its one row removes it as well.
    EXPECT_FALSE(find(d.menu.build(), "Dictation and files"));
}
