/*
 * Checks how the window tracker turns desktop events into the most-recently-used order, the last
 * focused process and window, and refreshes of the window cache. The tests change the fake world
 * first and then announce the event, since the tracker reads the world when it handles one. Part
 * of the work happens inside the announcement and part on a later scheduler turn, so the place of
 * runPending() or advance() in a test decides what is being checked. Entries name a window by
 * number, a window by handle, or an application, and several tests follow one kind being replaced
 * by another.
 */
#include <gtest/gtest.h>

#include "Rig.h"

namespace switcher_tests {
namespace {

using platform::WorkspaceEventKind;
using switcher::MRUEntry;

// A rig with two applications of one window each and tracking already on. The front application is
// set before setEnabled(), because enabling records it, and the pending turn is run so that tests
// start from a settled state.
struct Tracked : Rig {
    Tracked() {
        addApp(10, "Alpha");
        addApp(20, "Bravo");
        addWindow(101, 10, "A1");
        addWindow(201, 20, "B1");
        world().front = 10;
        tracker.setEnabled(true);
        scheduler.runPending();
    }
    void announce(WorkspaceEventKind kind, Pid pid, WindowId window = 0) {
        sim.workspaceEvents.announce({kind, pid, window});
    }
};

TEST(WindowTracker, EnablingObservesEveryApplicationAndRecordsTheFront) {
    Tracked t;
    EXPECT_EQ(t.tracker.observers(), (std::set<Pid>{10, 20}));
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::window(10, 101));
    EXPECT_EQ(t.tracker.lastFocusedPID, 10);
    EXPECT_EQ(t.tracker.lastFocusedWindowID, 101u);

    // Turning tracking off drops the observers and the event subscription but keeps the order, so
    // the list does not start empty when tracking is turned on again.
    t.tracker.setEnabled(false);
    EXPECT_TRUE(t.tracker.observers().empty());
    EXPECT_EQ(t.sim.workspaceEvents.subscriberCount(), 0u);
    EXPECT_FALSE(t.tracker.unifiedMRU.entries.empty()) << "the order survives";
    t.tracker.setEnabled(true);
    t.scheduler.runPending();
    EXPECT_EQ(t.tracker.observers(), (std::set<Pid>{10, 20}));
}

TEST(WindowTracker, AnApplicationThatRefusesObservationIsRetriedLater) {
    Rig r;
    r.addApp(10, "Alpha");
    // Observation of process 10 fails until this list is cleared. The failure is not final: the
    // next activation of the application tries again.
    r.sim.workspaceEvents.refusing = {10};
    r.tracker.setEnabled(true);
    r.scheduler.runPending();
    EXPECT_TRUE(r.tracker.observers().empty());
    r.sim.workspaceEvents.refusing.clear();
    r.sim.workspaceEvents.announce({WorkspaceEventKind::AppActivated, 10, 0});
    r.scheduler.runPending();
    EXPECT_EQ(r.tracker.observers(), std::set<Pid>{10});
}

TEST(WindowTracker, OnlyTheLatestActivationIsApplied) {
    Tracked t;
    t.world().front = 20;
    t.announce(WorkspaceEventKind::AppActivated, 20);
    t.world().front = 10;
    t.announce(WorkspaceEventKind::AppActivated, 10);
    // Both activations are still waiting here. The first is overtaken by the second, so window 201
    // does not enter the order at all, not even in second place.
    t.scheduler.runPending();
    EXPECT_EQ(t.tracker.lastFocusedPID, 10);
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::window(10, 101));
    EXPECT_EQ(std::ranges::count(t.tracker.unifiedMRU.entries, MRUEntry::window(20, 201)), 0);
}

TEST(WindowTracker, AnActivationWithoutAReadableWindowTouchesTheApplication) {
    Tracked t;
    // Charlie gets no window, so its activation can only be recorded as an application entry.
    t.addApp(30, "Charlie");
    t.world().front = 30;
    t.announce(WorkspaceEventKind::AppActivated, 30);
    t.scheduler.runPending();
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::app(30));
    // With a window of it already known as focused, nothing changes.
    t.world().front = 10;
    t.announce(WorkspaceEventKind::AppActivated, 10);
    t.scheduler.runPending();
    ASSERT_EQ(t.tracker.lastFocusedWindowID, 101u);
    auto before = t.tracker.unifiedMRU.entries;
    // A minimized window cannot be read as the focused one. Falling back to an application entry
    // here would put Alpha in front of its own window 101, so the order must stay as it was.
    t.world().findWindow(101)->minimized = true;
    t.announce(WorkspaceEventKind::AppActivated, 10);
    t.scheduler.runPending();
    EXPECT_EQ(t.tracker.unifiedMRU.entries, before);
}

TEST(WindowTracker, FocusOnAnUncachedWindowTouchesItsHandleThenUpgrades) {
    Tracked t;
    // Added after the cache was filled, so the tracker knows the handle from the event but not yet
    // the window number.
    t.addWindow(102, 10, "A2");
    t.announce(WorkspaceEventKind::FocusedWindowChanged, 10, 102);
    // The handle is at the front at once; the number follows on the next turn.
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::element({{10, 102}}));
    t.scheduler.runPending();
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::window(10, 102));
    // The handle entry must be replaced, not joined by the numbered one, or the same window would
    // hold two places in the order.
    EXPECT_EQ(std::ranges::count(t.tracker.unifiedMRU.entries, MRUEntry::element({{10, 102}})), 0);
    EXPECT_EQ(t.tracker.lastFocusedWindowID, 102u);
}

TEST(WindowTracker, WindowEventsAreMergedInto80msRefreshes) {
    Tracked t;
    t.addWindow(102, 10, "New");
    t.addApp(30, "Charlie");
    t.announce(WorkspaceEventKind::AppLaunched, 30);
    t.scheduler.runPending();
    // A burst of events at one moment, with the program's own process and process 0 among them.
    // They share one refresh: after 79 ms the cache still has Alpha's one window, and at 80 ms it
    // has both.
    for (int i = 0; i < 10; ++i) t.announce(WorkspaceEventKind::WindowCreated, 10, 102);
    t.announce(WorkspaceEventKind::TitleChanged, 20, 201);
    t.announce(WorkspaceEventKind::WindowCreated, t.world().selfPid, 5);
    t.announce(WorkspaceEventKind::AppHidden, 0);
    t.scheduler.advance(std::chrono::milliseconds(79));
    EXPECT_EQ(t.inventory.windowCache().at(10).size(), 1u);
    t.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(t.inventory.windowCache().at(10).size(), 2u);
    EXPECT_FALSE(t.tracker.refreshPending());
}

TEST(WindowTracker, TerminationRemovesEveryTrace) {
    Tracked t;
    int purged = 0;
    t.tracker.purgeThumbnails = [&](Pid p) { purged = p; };
    // A handle that belongs to no known window, to show that entries are removed by process and
    // not by looking up their windows.
    t.tracker.unifiedMRU.touch(MRUEntry::element({{10, 555}}));
    t.tracker.unifiedMRU.touch(MRUEntry::window(20, 201));
    t.sim.apps.terminate(10);
    // No scheduler turn follows: the clean-up has to be complete when the announcement returns.
    t.announce(WorkspaceEventKind::AppTerminated, 10);
    EXPECT_EQ(purged, 10);
    EXPECT_EQ(t.tracker.observers(), std::set<Pid>{20});
    EXPECT_FALSE(t.inventory.windowCache().contains(10));
    EXPECT_EQ(t.tracker.unifiedMRU.entries, std::vector{MRUEntry::window(20, 201)});
    EXPECT_EQ(t.tracker.lastFocusedPID, std::nullopt);
    EXPECT_EQ(t.tracker.lastFocusedWindowID, 0u);
}

TEST(WindowTracker, CommittedSwitches) {
    Tracked t;
    // With window number 0 there is no window to record, so the switch is kept as an application
    // entry and the last focused window is cleared.
    switcher::WindowItem windowless{{30, 0}, {30, "c", "C"}, "C", false, false, 0, true, false};
    t.tracker.recordCommittedSwitch(windowless);
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::app(30));
    EXPECT_EQ(t.tracker.lastFocusedWindow, std::nullopt);

    // The handle is 0 because the window is on another desktop, but its number is known, so the
    // entry is made from 209.
    switcher::WindowItem away{{20, 0}, {20, "b", "B"}, "Away", false, false, 209, false, true};
    t.tracker.recordCommittedSwitch(away);
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::window(20, 209));
    EXPECT_EQ(t.tracker.lastFocusedWindowID, 209u);

    // Puts the window in the order by its handle first, so the switch has an older entry to
    // replace.
    t.tracker.unifiedMRU.touch(MRUEntry::element({{10, 101}}));
    switcher::WindowItem window{{10, 101}, {10, "a", "A"}, "A1", false, false, 101, false, false};
    t.tracker.recordCommittedSwitch(window);
    EXPECT_EQ(t.tracker.unifiedMRU.entries.front(), MRUEntry::window(10, 101));
    EXPECT_EQ(std::ranges::count(t.tracker.unifiedMRU.entries, MRUEntry::element({{10, 101}})), 0);
}

}  // namespace
}  // namespace switcher_tests
