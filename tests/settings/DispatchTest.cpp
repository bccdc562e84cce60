/*
 * Drives key presses through a complete settings runtime and checks two things for each: whether
 * the press is taken from the application, and what runs and when. The fixture adds small actions
 * that write to a log, and a manual scheduler lets a test look at the log before and after the
 * deferred work runs. Further tests feed timed modifier events straight to the double-tap
 * detector, and build the layout menu from a layouts store. Taking a key and running its action
 * are separate answers, so the tests check the return value and the log separately.
 */
#include <gtest/gtest.h>

#include "ModifierFlags.h"
#include "FakeTools.h"
#include "base/Defaults.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "settings/ActionIds.h"
#include "settings/LayoutMenu.h"
#include "settings/SettingsRuntime.h"
#include "snapping/LayoutSettings.h"
#include "snapping/LayoutStore.h"

using settings::DesktopTool;
using settings::ModifierGesture;
using settings::Shortcut;
using Log = std::vector<std::string>;

namespace {
using namespace settings_test;

// Members are built in declaration order, so the scheduler, the defaults and the fake factory must
// stay above the runtime that is constructed from them. The references below it are shorthands
// into that same runtime, not copies.
struct Dispatch : ::testing::Test {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    settings_test::FakeFactory fake;
    settings::SettingsRuntime runtime{{scheduler, defaults}, fake.factory()};
    settings::Toolbox& toolbox = runtime.toolbox;
    settings::Preferences& prefs = runtime.preferences;
    settings::ShortcutDispatcher& dispatcher = runtime.dispatcher;
    Log ran;
    bool paletteOpen = false;
    bool awake = false;
    bool snapShortcuts = true;

    void SetUp() override {
        auto& c = runtime.catalogue;
        // With nextTurn set, dispatch only queues the action, and the log stays empty until
        // scheduler.runPending().
        c.add({.id = "palette", .defaultShortcut = "cmd+opt+space", .run = [this](const settings::ActionArgs&) {
                   // The comma joins the log entry and the flag change into one statement under
                   // the if. Splitting it without braces would change which branch the flag
                   // belongs to.
                   if (paletteOpen) ran.push_back("dismiss palette"), paletteOpen = false;
                   else ran.push_back("open palette"), paletteOpen = true;
               },
               .nextTurn = true});
        // There is neither a default shortcut nor nextTurn here: the key comes from the table
        // filled in below, and the action runs inside dispatch itself.
        c.add({.id = "awake", .run = [this](const settings::ActionArgs&) {
                   if (awake) ran.push_back("stop awake"), awake = false;
                   else ran.push_back("start awake"), awake = true;
               }});
        c.add({.id = "ocr", .run = [this](const settings::ActionArgs&) { ran.push_back("ocr"); }, .nextTurn = true});
        // The layout menu is the settings' own: only its presenter is a stand-in here.
        runtime.layoutMenu.setPresenter(&menu);
        // takesKey reads the flag at the time of a press, so a test can make the action decline by
        // changing snapShortcuts, with no need to register it again.
        c.add({.id = "left", .defaultShortcut = "cmd+opt+left", .takesKey = [this] { return snapShortcuts; }, .run = [this](const settings::ActionArgs&) { ran.push_back("snap left"); }});
        // Read the table only after the actions are added, so that it already holds the defaults
        // of "palette" and "left". The edited copy then replaces the whole table.
        auto shortcuts = prefs.shortcuts();
        shortcuts["awake"] = "ctrl+opt+a";
        shortcuts["tool.shelf"] = "ctrl+opt+s";
        shortcuts["ocr"] = "ctrl+opt+o";
        shortcuts["layouts"] = "ctrl+opt+l";
        prefs.setShortcuts(shortcuts);
        // Bindings are not rebuilt when a tool is switched on. Without this refresh ctrl+opt+s
        // would stay unbound after the shelf is enabled.
        toolbox.setOnChange([this] { prefs.refreshShortcuts(); });
    }
    // Records that the menu was shown and returns no choice, so showing it adds one log entry and
    // no snap.
    struct MenuLog : settings::LayoutMenuPresenter {
        Log* ran;
        explicit MenuLog(Log* r) : ran(r) {}
        std::optional<std::string> popUp(const std::vector<settings::LayoutMenuEntry>&) override {
            ran->push_back("layout menu");
            return std::nullopt;
        }
    } menu{&ran};
    // Returns true when the key is taken. It builds the Shortcut directly and so skips the masking
    // of modifier bits that keyDown does.
    bool press(std::int64_t code, std::uint64_t mods, bool repeat = false) {
        return dispatcher.dispatch(Shortcut{code, mods}, repeat);
    }
};

TEST_F(Dispatch, UnboundAndDictatePass) {
    EXPECT_FALSE(press(0, cmd));
    EXPECT_FALSE(press(0, cmd | shift));  // "dictate" is cmd+shift+a by default
    // Run the queue too, otherwise an action deferred by mistake would go unnoticed.
    scheduler.runPending();
    EXPECT_TRUE(ran.empty());
}

TEST_F(Dispatch, ADisabledToolPassesAndAnEnabledOneOpensLater) {
    EXPECT_FALSE(press(1, ctrl | opt));
    toolbox.set(DesktopTool::shelf, true);
    EXPECT_TRUE(press(1, ctrl | opt));
    EXPECT_EQ(fake.log, (Log{"make shelf"}));  // not opened inside the key handling
    scheduler.runPending();
    EXPECT_EQ(fake.log, (Log{"make shelf", "open shelf"}));
    // The repeat is taken like the first press but queues no second open, so the log still has two
    // entries after the next run.
    EXPECT_TRUE(press(1, ctrl | opt, true));
    scheduler.runPending();
    EXPECT_EQ(fake.log.size(), 2u);
}

TEST_F(Dispatch, HeldPaletteOpensOnceAndAgainCloses) {
    EXPECT_TRUE(press(49, cmd | opt));
    EXPECT_TRUE(press(49, cmd | opt, true));
    EXPECT_TRUE(press(49, cmd | opt, true));
    // One press and two repeats have arrived by now. Had each queued a run, the toggle would log
    // open, dismiss, open instead of a single open.
    EXPECT_TRUE(ran.empty());
    scheduler.runPending();
    EXPECT_EQ(ran, (Log{"open palette"}));
    EXPECT_TRUE(press(49, cmd | opt));
    scheduler.runPending();
    EXPECT_EQ(ran, (Log{"open palette", "dismiss palette"}));
}

TEST_F(Dispatch, AnActionThatOpensNothingRunsAtOnce) {
    EXPECT_TRUE(press(0, ctrl | opt));
    EXPECT_EQ(ran, (Log{"start awake"}));
    // If the repeat ran the action, it would stop awake here and the next press would start it
    // again, giving three entries instead of two.
    EXPECT_TRUE(press(0, ctrl | opt, true));
    EXPECT_TRUE(press(0, ctrl | opt));
    EXPECT_EQ(ran, (Log{"start awake", "stop awake"}));
}

TEST_F(Dispatch, AnActionThatDeclinesTheKeyLetsItPass) {
    EXPECT_TRUE(press(123, cmd | opt));
    EXPECT_TRUE(press(123, cmd | opt, true));
    EXPECT_EQ(ran, (Log{"snap left"}));
    snapShortcuts = false;
    EXPECT_FALSE(press(123, cmd | opt));
    EXPECT_EQ(ran.size(), 1u);
}

// A held shortcut's repeats are swallowed whenever its first press was, and pass whenever
// it passed, whatever the action says in between.
TEST_F(Dispatch, RepeatsAreAnsweredAsTheirFirstPressWas) {
    EXPECT_TRUE(press(123, cmd | opt));
    snapShortcuts = false;
    EXPECT_TRUE(press(123, cmd | opt, true)) << "a repeat of a taken press reached the application";
    // This is a fresh press, so the action is asked again and now declines. That answer, not the
    // flag set on the next line, decides the repeat that follows.
    EXPECT_FALSE(press(123, cmd | opt));
    snapShortcuts = true;
    EXPECT_FALSE(press(123, cmd | opt, true)) << "a repeat of a press that passed was taken";
    EXPECT_EQ(ran, (Log{"snap left"}));
}

TEST_F(Dispatch, WindowActionsRunAfterTheKeyAndMissingOnesStillTakeTheKey) {
    EXPECT_TRUE(press(31, ctrl | opt));  // ocr
    EXPECT_TRUE(press(37, ctrl | opt));  // layouts
    EXPECT_TRUE(ran.empty());
    scheduler.runPending();
    EXPECT_EQ(ran, (Log{"ocr", "layout menu"}));
    // No media studio in this build: the key is still taken, nothing runs, the log says so once.
    Log lines;
    base::setLogSink([&](const std::string& line) { lines.push_back(line); });
    prefs.setShortcut("mediaStudio", "ctrl+opt+m");
    EXPECT_TRUE(press(46, ctrl | opt));
    // The second press shows that the message is logged once and not once for each press.
    EXPECT_TRUE(press(46, ctrl | opt));
    scheduler.runPending();
    // The sink holds a reference to the local lines, so it has to be removed before that vector
    // goes out of scope.
    base::setLogSink(nullptr);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(lines, (Log{"larkspin: the action \"mediaStudio\" is not in this build"}));
}

TEST_F(Dispatch, KeyEventsAreMaskedToTheFourModifiers) {
    platform::KeyEvent e;
    e.code = 123;
    // The two extra bits are Caps Lock and Function. Left in, they would make the combination
    // differ from the stored cmd+opt+left and the lookup would miss.
    e.flags = cmd | opt | 0x10000 | 0x800000;
    EXPECT_TRUE(dispatcher.keyDown(e));
    EXPECT_EQ(ran, (Log{"snap left"}));
}

TEST(DoubleTap, Gestures) {
    constexpr platform::ModifierFlags command = 0x100000, shiftF = 0x20000, fn = 0x800000;
    struct Step {
        platform::KeyCode code;
        platform::ModifierFlags flags;
        double time;
    };
    // A row must end on the release that could complete the double tap, since the answers to
    // earlier steps are overwritten and not compared.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<Shortcut> result;  // of the last step
    };
    // A double tap is reported as the negated key code without modifiers: 55 gives -55. Right
    // Command, 54, also gives -55, yet a left tap followed by a right one does not count. In the
    // accepted first row the second tap is held for 0.1 s, in the long press for 0.28 s.
    const Case cases[] = {
        {"two quick taps of Command", {{55, command, 0}, {55, 0, 0.1}, {55, command, 0.2}, {55, 0, 0.3}},
         Shortcut{-55, 0}},
        {"right Command counts as Command", {{54, command, 0}, {54, 0, 0.1}, {54, command, 0.15}, {54, 0, 0.2}},
         Shortcut{-55, 0}},
        {"Function", {{63, fn, 0}, {63, 0, 0.1}, {63, fn, 0.15}, {63, 0, 0.2}}, Shortcut{-63, 0}},
        {"a long press", {{55, command, 0}, {55, 0, 0.1}, {55, command, 0.12}, {55, 0, 0.40}}, std::nullopt},
        {"second release too late", {{55, command, 0}, {55, 0, 0.1}, {55, command, 0.3}, {55, 0, 0.5}},
         std::nullopt},
        {"Shift while Command is down",
         {{55, command, 0}, {55, 0, 0.1}, {55, command, 0.15}, {56, command | shiftF, 0.17}, {55, 0, 0.2}},
         std::nullopt},
        {"left then right Command", {{55, command, 0}, {55, 0, 0.1}, {54, command, 0.15}, {54, 0, 0.2}},
         std::nullopt},
        {"Caps Lock cancels", {{55, command, 0}, {55, 0, 0.1}, {57, 0x10000, 0.12}, {55, command, 0.15}, {55, 0, 0.2}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModifierGesture g;
        std::optional<Shortcut> last;
        for (const auto& s : c.steps) last = g.update(s.code, s.flags, s.time);
        EXPECT_EQ(last, c.result);
    }

    // A key down in between (the hub resets) cancels; four taps give two double taps.
    ModifierGesture g;
    g.update(55, command, 0);
    g.update(55, 0, 0.1);
    g.reset();
    // After the reset this counts as a first tap, so its release at 0.2 completes nothing.
    g.update(55, command, 0.15);
    EXPECT_FALSE(g.update(55, 0, 0.2));
    int doubles = 0;
    ModifierGesture four;
    // Releases fall at 0.05, 0.15, 0.25 and 0.35, and the second and fourth complete a pair. If a
    // completed pair could also begin the next one, the third release would count too and the
    // total would be 3.
    for (int i = 0; i < 4; ++i) {
        four.update(58, 0x80000, i * 0.1);
        if (four.update(58, 0, i * 0.1 + 0.05)) ++doubles;
    }
    EXPECT_EQ(doubles, 2);
}

TEST(LayoutMenuEntries, GroupsAndBoundShortcuts) {
    base::Defaults defaults;
    settings::Toolbox toolbox(defaults, nullptr);
    auto catalogue = settings_test::halvesCatalogue();
    settings::Preferences prefs(defaults, toolbox, catalogue);
    // The layouts record gives the entries, as the snapping runtime sets them.
    snapping::LayoutStore store(prefs);
    Log snapped;
    settings::LayoutMenu menu(prefs, [&](const std::string& id) { snapped.push_back(id); });
    // The menu gets a function, not a list, so the later build() sees the layouts stored in the
    // meantime.
    menu.setEntries([&] { return snapping::layoutMenuEntries(store.layouts()); });

    auto count = [](const std::vector<settings::LayoutMenuEntry>& entries, bool separators) {
        return std::count_if(entries.begin(), entries.end(), [&](auto& e) { return e.separator == separators; });
    };
    auto entries = menu.build();
    EXPECT_EQ(count(entries, false), 24);
    EXPECT_EQ(count(entries, true), 4);
    EXPECT_EQ(entries.front().title, "Left half   Super+Alt+Left");

    auto layouts = store.layouts();
    auto a = snapping::Zone::make(), b = snapping::Zone::make();
    a.name = "Editor";
    layouts.zones = {a, b};
    layouts.shortcuts["right"] = "shift+a";  // invalid: no suffix
    layouts.shortcuts["up"] = "cmd+opt+left";  // clashes with left: neither shows one
    store.setLayouts(layouts);
    entries = menu.build();
    // The two zones raise 24 entries to 26, and the group they form brings one more separator, 4
    // to 5. They come last, which is why the separator is third from the end.
    EXPECT_EQ(count(entries, false), 26);
    EXPECT_EQ(count(entries, true), 5);
    EXPECT_EQ(entries[0].title, "Left half");
    EXPECT_EQ(entries[1].title, "Right half");
    EXPECT_TRUE(entries[entries.size() - 3].separator);
    EXPECT_EQ(entries[entries.size() - 2].title, "Editor");

    // A one-shot handler takes the choice instead of snapping; afterwards choices snap.
    struct Chooser : settings::LayoutMenuPresenter {
        std::optional<std::string> popUp(const std::vector<settings::LayoutMenuEntry>&) override { return "center"; }
    } chooser;
    menu.setPresenter(&chooser);
    Log handled;
    menu.popup([&](const std::string& id) { handled.push_back(id); });
    EXPECT_EQ(handled, (Log{"center"}));
    EXPECT_TRUE(snapped.empty());
    EXPECT_FALSE(menu.hasSelection());
    // The handler was used up by the first popup, so the same choice now goes to the snap
    // callback.
    menu.popup();
    EXPECT_EQ(snapped, (Log{"center"}));
}

}  // namespace
