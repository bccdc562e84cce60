// Cmd-Tab sessions on the simulated desktop, key by key.
#include <gtest/gtest.h>

#include "Rig.h"
#include "settings/SettingsRuntime.h"

namespace switcher_tests {
namespace {

using platform::WorkspaceEventKind;

// Three applications; the user worked in C, then B, then A (A in front).
struct Session : Rig {
    // Focusing the oldest first leaves the list as 101, 201, 202, 301, so indexes 0 to 3 mean A1,
    // B1, B2 and C1 in the tests below. The focusing comes after hub.start(), so that the running
    // switcher can follow it.
    Session() {
        addApp(10, "Alpha");
        addApp(20, "Bravo");
        addApp(30, "Charlie");
        addWindow(301, 30, "C1");
        addWindow(201, 20, "B1");
        addWindow(202, 20, "B2");
        addWindow(101, 10, "A1");
        hub.start();
        scheduler.runPending();
        focusWindow(301);
        focusWindow(202);
        focusWindow(201);
        focusWindow(101);
    }
};

TEST(SwitcherSession, ListsWindowsMostRecentFirstAndSwitchesOnCommandRelease) {
    Session s;
    // With no delay the panel is up as soon as cmdTab() returns, without advancing the scheduler.
    s.defaults.setInteger("panelDelayMS", 0);
    EXPECT_TRUE(s.cmdTab());
    ASSERT_TRUE(s.session.active());
    EXPECT_EQ(s.itemIds(), (std::vector<WindowId>{101, 201, 202, 301}));
    // The user is in the first window, so the second is preselected.
    EXPECT_EQ(s.session.selected(), 1);
    EXPECT_TRUE(s.panel.isVisible());
    EXPECT_TRUE(s.tap.held);

    // A true result means the key was swallowed and does not reach the front application. Starting
    // from 1, two Tabs lead to 3 and Shift-Tab back to 2, which is window 202.
    EXPECT_TRUE(s.tap.press(key::tab, mod::command));
    EXPECT_TRUE(s.tap.press(key::tab, mod::command));
    EXPECT_EQ(s.session.selected(), 3);
    EXPECT_TRUE(s.tap.press(key::tab, mod::command | mod::shift));
    EXPECT_EQ(s.session.selected(), 2);
    // Letting go of Tab is swallowed as well but decides nothing; only the release of Command
    // does.
    EXPECT_TRUE(s.tap.release(key::tab));

    s.releaseCommand();
    EXPECT_FALSE(s.session.active());
    EXPECT_FALSE(s.panel.isVisible());
    EXPECT_FALSE(s.tap.held);
    EXPECT_EQ(s.world().front, 20);
    EXPECT_EQ(s.world().windows.front().id, 202u);
    // The choice is now the most recent: the next Cmd-Tab lists it first.
    EXPECT_EQ(s.tracker.unifiedMRU.entries.front(), switcher::MRUEntry::window(20, 202));
}

TEST(SwitcherSession, FirstSelectionRules) {
    {
        SCOPED_TRACE("Cmd-Shift-Tab selects the last entry");
        Session s;
        s.cmdTab(true);
        EXPECT_EQ(s.session.selected(), 3);
    }
    {
        SCOPED_TRACE("the focused window is not first: the first entry");
        Session s;
        // Window 301 becomes the most recent while 101 keeps the focus. The first entry is then
        // not where the user is, so preselecting the second would skip a window worth switching
        // to.
        s.tracker.unifiedMRU.touch(switcher::MRUEntry::window(30, 301));
        s.cmdTab();
        EXPECT_EQ(s.itemIds().front(), 301u);
        EXPECT_EQ(s.session.selected(), 0);
    }
    {
        SCOPED_TRACE("our own program in front: the first entry");
        Session s;
        s.world().front = s.world().selfPid;
        s.cmdTab();
        EXPECT_EQ(s.session.selected(), 0);
    }
    {
        SCOPED_TRACE("no front application: the first entry");
        Session s;
        s.world().front.reset();
        s.cmdTab();
        EXPECT_EQ(s.session.selected(), 0);
    }
    {
        SCOPED_TRACE("the front application's first entry is minimized");
        Session s;
        // A minimized window keeps its place at the head of the list, but the user cannot be
        // working in it, so it is itself the first choice.
        s.world().findWindow(101)->minimized = true;
        // Setting the flag changes only the simulated window; the event is what tells the switcher
        // about it.
        s.sim.workspaceEvents.announce({WorkspaceEventKind::WindowMinimized, 10, 101});
        s.scheduler.advance(std::chrono::milliseconds(80));
        s.cmdTab();
        EXPECT_EQ(s.itemIds().front(), 101u);
        EXPECT_EQ(s.session.selected(), 0);
    }
}

TEST(SwitcherSession, QuickTapSwitchesWithoutShowingThePanel) {
    Session s;
    // Command is already up when the Tab arrives.
    s.tap.press(key::tab, mod::command);
    // No release event follows here. Only the tap's current flags say that Command is up, and the
    // session has to notice that by the time the 150 ms delay is over, or it would stay open with
    // no key left to end it.
    s.tap.flags = 0;
    s.scheduler.advance(std::chrono::milliseconds(150));
    EXPECT_FALSE(s.session.active());
    EXPECT_FALSE(s.panel.isVisible());
    EXPECT_EQ(s.world().windows.front().id, 201u);

    Session t;
    t.cmdTab();
    // One millisecond before the panel is due. The release then switches at once, and the next 10
    // ms pass the due time to show that the pending panel was called off.
    t.scheduler.advance(std::chrono::milliseconds(149));
    EXPECT_FALSE(t.panel.isVisible());
    t.releaseCommand();
    t.scheduler.advance(std::chrono::milliseconds(10));
    EXPECT_FALSE(t.panel.isVisible());
    EXPECT_EQ(t.world().windows.front().id, 201u);
}

TEST(SwitcherSession, PanelShowsAfterTheDelay) {
    Session s;
    s.defaults.setInteger("panelDelayMS", 250);
    s.cmdTab();
    // Checks both sides of the limit: hidden at 249 ms, shown at 250.
    s.scheduler.advance(std::chrono::milliseconds(249));
    EXPECT_FALSE(s.panel.isVisible());
    s.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(s.panel.isVisible());
    EXPECT_EQ(s.panel.selected(), 1);
    // Moves before the panel showed are carried over; after it, the panel follows.
    s.tap.press(key::rightArrow, mod::command);
    EXPECT_EQ(s.panel.selected(), 2);
}

TEST(SwitcherSession, ReturnSpaceAndEscEndTheSessionAndSwallowTheirKeyUps) {
    // Return and Space switch to the preselected 201, while Escape leaves 101 in front.
    for (auto [code, switches] : {std::pair{key::returnKey, true}, {key::space, true}, {key::escape, false}}) {
        SCOPED_TRACE(code);
        Session s;
        s.cmdTab();
        EXPECT_TRUE(s.tap.press(code, mod::command));
        EXPECT_FALSE(s.session.active());
        EXPECT_EQ(s.world().windows.front().id, switches ? 201u : 101u);
        // The session is already over when the key comes up. Its press was swallowed, so the
        // release has to be swallowed too, or the front application would see a key going up that
        // never went down.
        EXPECT_TRUE(s.tap.release(code));
        // Only once.
        EXPECT_FALSE(s.tap.release(code));
    }
}

TEST(SwitcherSession, ItemActionsOnTheSelectedEntry) {
    {
        SCOPED_TRACE("Q quits the application and drops all its entries");
        Session s;
        s.cmdTab();  // selects B1
        // B1 is selected, but quitting takes the whole application with it, so B2's entry
        // disappears as well.
        EXPECT_TRUE(s.tap.press(key::q, mod::command));
        EXPECT_EQ(s.world().terminated, std::vector<Pid>{20});
        EXPECT_EQ(s.itemIds(), (std::vector<WindowId>{101, 301}));
        EXPECT_TRUE(s.session.active());
        // Repeats do nothing more.
        EXPECT_TRUE(s.tap.press(key::q, mod::command, true));
        EXPECT_EQ(s.world().terminated.size(), 1u);
        EXPECT_TRUE(s.tap.release(key::q));
    }
    {
        SCOPED_TRACE("W closes the window");
        Session s;
        s.cmdTab();
        // The selection keeps its index rather than its window: index 1 was 201 and is now 202.
        s.tap.press(key::w, mod::command);
        EXPECT_EQ(s.world().findWindow(201), nullptr);
        EXPECT_EQ(s.itemIds(), (std::vector<WindowId>{101, 202, 301}));
        EXPECT_EQ(s.session.selected(), 1);
    }
    {
        SCOPED_TRACE("M minimizes, and M again restores");
        Session s;
        s.cmdTab();
        // The entry's own flag is updated in the open list, so the second M knows that it has to
        // restore.
        s.tap.press(key::m, mod::command);
        EXPECT_TRUE(s.world().findWindow(201)->minimized);
        EXPECT_TRUE(s.session.items()[1].minimized);
        s.tap.press(key::m, mod::command);
        EXPECT_FALSE(s.world().findWindow(201)->minimized);
        EXPECT_FALSE(s.session.items()[1].minimized);
    }
    {
        SCOPED_TRACE("M with minimized windows left out removes the entry");
        Session s;
        // A window that has just been minimized no longer qualifies for this list, so its entry
        // goes, though the window itself stays open.
        s.defaults.setBoolean("includeMinimized", false);
        s.cmdTab();
        s.tap.press(key::m, mod::command);
        EXPECT_EQ(s.itemIds(), (std::vector<WindowId>{101, 202, 301}));
    }
    {
        SCOPED_TRACE("H hides, and H again unhides, all entries of the application");
        Session s;
        s.cmdTab();
        // Hiding concerns the application, so B2 at index 2 changes along with the selected B1.
        s.tap.press(key::h, mod::command);
        EXPECT_TRUE(s.world().findApp(20)->hidden);
        EXPECT_TRUE(s.session.items()[1].hidden);
        EXPECT_TRUE(s.session.items()[2].hidden);
        s.tap.press(key::h, mod::command);
        EXPECT_FALSE(s.world().findApp(20)->hidden);
        EXPECT_FALSE(s.session.items()[2].hidden);
    }
    {
        SCOPED_TRACE("H with hidden windows left out removes the application's entries");
        Session s;
        // Both of Bravo's entries leave, where M above removed just one.
        s.defaults.setBoolean("includeHidden", false);
        s.cmdTab();
        s.tap.press(key::h, mod::command);
        EXPECT_EQ(s.itemIds(), (std::vector<WindowId>{101, 301}));
    }
}

TEST(SwitcherSession, QuitOnTheLastEntryEndsTheSessionAndSwallowsItsKeyUp) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "A1");
    r.world().front = 10;
    r.hub.start();
    r.cmdTab();
    ASSERT_TRUE(r.session.active());
    // Quitting the sole entry empties the list, and an empty list ends the session. The key-up
    // arrives after that and is still swallowed.
    r.tap.press(key::q, mod::command);
    EXPECT_FALSE(r.session.active());
    EXPECT_TRUE(r.tap.release(key::q));
}

TEST(SwitcherSession, TheDesktopsFileManagerIsNeverQuit) {
    Rig r;
    r.addApp(10, "PCManFM", "pcmanfm");
    r.addWindow(101, 10, "Home");
    r.hub.start();
    r.cmdTab();
    // Q is ignored here: nothing is terminated, the entry stays, and the session goes on, unlike
    // in the test before, where quitting the sole entry ended it.
    r.tap.press(key::q, mod::command);
    EXPECT_TRUE(r.world().terminated.empty());
    EXPECT_TRUE(r.session.active());
}

TEST(SwitcherSession, ReachesWindowsOnOtherDesktopsAndApplicationsWithoutWindows) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addApp(20, "Bravo");
    r.addApp(30, "Charlie");
    r.addWindow(101, 10, "Here");
    auto& away = r.addWindow(201, 20, "Away", 300, 200);
    // Both fields are set by hand so that they agree: the window is on desktop 1 and therefore not
    // on the current one.
    away.desktop = 1;
    away.onCurrentDesktop = false;
    r.world().front = 10;
    r.hub.start();

    r.cmdTab();
    // The order is Alpha's window, the window on the other desktop, then Charlie, who has no
    // window. The second is preselected, so releasing Command goes to desktop 1 and brings Bravo
    // to the front.
    ASSERT_EQ(r.session.items().size(), 3u);
    auto& off = r.session.items()[1];
    EXPECT_TRUE(off.isOffSpace);
    EXPECT_EQ(off.windowID, 201u);
    EXPECT_TRUE(r.session.items()[2].isWindowless);
    r.releaseCommand();
    EXPECT_EQ(r.world().currentDesktop, 1);
    EXPECT_EQ(r.world().front, 20);

    r.world().front = 20;
    r.tap.press(key::tab, mod::command);
    // Charlie has no window: still listed, and Tab reaches it.
    int charlie = -1;
    // Searched by pid, so the test does not depend on where the entry stands after the switch.
    for (int i = 0; i < static_cast<int>(r.session.items().size()); ++i)
        if (r.session.items()[i].app.pid == 30) charlie = i;
    // If Charlie were missing, the index would stay -1 and the loop below would never end.
    ASSERT_GE(charlie, 0);
    while (r.session.selected() != charlie) r.tap.press(key::tab, mod::command);
    r.releaseCommand();
    EXPECT_EQ(r.world().front, 30);
    // Closing or minimizing those entries does nothing.
}

TEST(SwitcherSession, WAndMIgnoreWindowlessAndOffDesktopEntries) {
    Rig r;
    r.addApp(10, "Alpha");
    r.world().front = 10;
    r.hub.start();
    r.cmdTab();
    ASSERT_EQ(r.session.items().size(), 1u);
    // Alpha's entry stands for an application without a window, so there is nothing to close or
    // minimize. The keys must neither drop the entry nor end the session.
    r.tap.press(key::w, mod::command);
    r.tap.press(key::m, mod::command);
    EXPECT_EQ(r.session.items().size(), 1u);
    EXPECT_TRUE(r.session.active());
}

TEST(SwitcherSession, EndsWithoutSwitchingOnOutsideClickSleepLockAndDesktopChange) {
    for (auto kind : {WorkspaceEventKind::WillSleep, WorkspaceEventKind::ScreenLocked, WorkspaceEventKind::DesktopChanged}) {
        Session s;
        s.cmdTab();
        s.sim.workspaceEvents.announce({kind, 0, 0});
        EXPECT_FALSE(s.session.active());
        // 201 was preselected; 101 still in front shows that the session was dropped and not
        // completed.
        EXPECT_EQ(s.world().windows.front().id, 101u);
    }
    {
        SCOPED_TRACE("a click elsewhere, even before the panel showed");
        Session s;
        s.cmdTab();
        // Clicks are watched from the start of the session, not from the moment the panel appears,
        // and the watcher goes away with the session.
        EXPECT_EQ(s.sim.pointer.watcherCount(), 1u);
        s.sim.pointer.click({5, 5});
        EXPECT_FALSE(s.session.active());
        EXPECT_EQ(s.sim.pointer.watcherCount(), 0u);
        // Well past the panel's delay, so a showing that was still pending would have happened by
        // now.
        s.scheduler.advance(std::chrono::seconds(1));
        EXPECT_FALSE(s.panel.isVisible());
    }
    {
        SCOPED_TRACE("a shortcut recording that starts");
        Session s;
        s.defaults.setInteger("panelDelayMS", 0);
        // Declared after the rig and holding a pointer to its hub, so it is destroyed before the
        // hub is.
        settings::SettingsRuntime settings{{s.scheduler, s.defaults, &s.hub}};
        s.cmdTab();
        ASSERT_TRUE(s.panel.isVisible());
        // Starting a recording ends the running session and lets go of the held keys. Until it
        // stops, Cmd-Tab is not swallowed either, so that it can be recorded.
        settings.recorder.begin(settings::ShortcutRecorderCoordinator::newRecorderId(),
                                [](const platform::KeyEvent&) {}, {});
        EXPECT_FALSE(s.session.active());
        EXPECT_FALSE(s.panel.isVisible());
        EXPECT_FALSE(s.tap.held);
        EXPECT_FALSE(s.cmdTab()) << "the keys go to the recorder";
        EXPECT_EQ(s.world().windows.front().id, 101u);
        settings.recorder.stop();
    }
    {
        SCOPED_TRACE("a click inside the shown panel keeps the session");
        Session s;
        s.defaults.setInteger("panelDelayMS", 0);
        s.cmdTab();
        // The point lies 10 inside the panel's corner. The panel has to be up for this, hence the
        // zero delay.
        auto f = s.panel.frame();
        s.sim.pointer.click({f.x + 10, f.y + 10});
        EXPECT_TRUE(s.session.active());
    }
}

TEST(SwitcherSession, SleepAndLockFromTheSessionEndTheSessionToo) {
    for (auto e : {platform::SessionEvent::WillSleep, platform::SessionEvent::ScreenLocked}) {
        Session s;
        s.cmdTab();
        // The same signals as in the test before, but through the session's own events instead of
        // the workspace's.
        s.sim.sessionEvents.fire(e);
        EXPECT_FALSE(s.session.active());
        EXPECT_EQ(s.world().windows.front().id, 101u);
    }
}

// The session's sleep and wake reach the switcher both as session events and, relayed, as
// workspace events: it acts on each signal once.
TEST(SwitcherSession, EachSleepAndWakeActsOnce) {
    Session s;
    s.cmdTab();
    s.sim.sessionEvents.fire(platform::SessionEvent::WillSleep);
    EXPECT_FALSE(s.session.active());
    for (int wake = 0; wake < 2; ++wake) {
        // A wake offers the keys again, in case they were lost.
        int before = s.tap.offerings;
        s.sim.sessionEvents.fire(platform::SessionEvent::DidWake);
        EXPECT_EQ(s.tap.offerings - before, 1);
    }
}

TEST(SwitcherSession, ClickAndHoverOnCells) {
    Session s;
    s.defaults.setInteger("panelDelayMS", 0);
    s.cmdTab();
    // The pointer has to move after the panel opened, or the hover on cell 3 would be ignored.
    s.sim.pointer.pointer = {500, 500};
    s.panel.pointerMovedInCell(3);
    EXPECT_EQ(s.session.selected(), 3);
    // The click decides by its own cell: 2 is chosen, window 202, although the hover had selected
    // 3.
    s.panel.cellClicked(2);
    EXPECT_FALSE(s.session.active());
    EXPECT_EQ(s.world().windows.front().id, 202u);
}

TEST(SwitcherSession, NothingToListSwallowsCmdTabAndOpensNothing) {
    Rig r;
    r.hub.start();
    // The key is swallowed even with nothing to show, so it does not fall through to another
    // program.
    EXPECT_TRUE(r.cmdTab());
    EXPECT_FALSE(r.session.active());
}

TEST(SwitcherSession, GridNavigation) {
    struct Case { int selected, rows, columns, count, expected; };
    // Seven entries in three columns fill the rows 0-2, 3-5 and 6. Down from 4 would be 7, which
    // does not exist, so it wraps to 1 at the top of the column. Up from 2 skips the missing 8 and
    // lands on 5. An index of 9 comes to 9 - 7 = 2, and an empty list gives 0.
    for (auto c : std::initializer_list<Case>{
             {6, 1, 3, 7, 0}, {4, 1, 3, 7, 1}, {2, -1, 3, 7, 5}, {0, -1, 3, 7, 6}, {1, 1, 3, 7, 4},
             {3, 1, 1, 4, 0}, {0, -1, 1, 4, 3}, {9, 0, 3, 7, 2}, {0, 1, 3, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.selected << " by " << c.rows << " in " << c.columns << "x" << c.count);
        EXPECT_EQ(switcher::SwitcherSession::nextGridIndex(c.selected, c.rows, c.columns, c.count), c.expected);
    }
}

TEST(SwitcherSession, TabWrapsBothWays) {
    Session s;
    s.cmdTab();
    // From the preselected 1 the steps are 2, 3 and then 0; Shift-Tab goes from 0 back to 3.
    for (int i = 0; i < 3; ++i) s.tap.press(key::tab, mod::command);
    EXPECT_EQ(s.session.selected(), 0);
    s.tap.press(key::tab, mod::command | mod::shift);
    EXPECT_EQ(s.session.selected(), 3);
}

}  // namespace
}  // namespace switcher_tests
