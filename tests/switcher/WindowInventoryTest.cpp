// The window inventory: what is listed, in which order, and from where.
#include <gtest/gtest.h>

#include "Rig.h"

namespace switcher_tests {
namespace {

using switcher::MRUEntry;
using switcher::WindowItem;

std::vector<WindowId> ids(const std::vector<WindowItem>& items) {
    std::vector<WindowId> out;
    for (auto& i : items) out.push_back(i.windowID);
    return out;
}

// Sets both fields, as the fake world keeps the desktop number and the current-desktop flag
// separately. The reference comes back so that callers can go on changing the same window, for
// example to minimize it.
platform::WindowInfo& onOtherDesktop(platform::WindowInfo& w) {
    w.desktop = 1;
    w.onCurrentDesktop = false;
    return w;
}

TEST(WindowInventory, ListsRegularApplicationsWindowsWithTheirStates) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addApp(20, "");
    // Neither an accessory application nor the program's own process may be listed, although the
    // accessory one has a window.
    r.world().addApp(30, "tray.thing", "Tray", platform::ActivationPolicy::Accessory);
    r.world().addApp(r.world().selfPid, "com.corvantis.larkspin", "Brisklet");
    r.addApp(40, "Hidden");
    r.world().findApp(40)->hidden = true;
    r.addWindow(101, 10, "Doc");
    // 30 points is too narrow for a standard window, so this one is dropped however tall it is.
    r.addWindow(102, 10, "Tiny", 30, 500);
    r.addWindow(103, 10, "").minimized = true;
    r.addWindow(201, 20, "");
    r.addWindow(301, 30, "Tray menu");
    // A process in this list does not answer window queries. Nothing is cached for it yet either,
    // so only its application entry can be shown.
    r.world().unresponsive.push_back(40);

    auto items = r.inventory.listWindows({}, 2.0f, false);
    // The four are 101, 201, 103 and the entry for process 40. The minimized 103 comes after 201,
    // though its application was added first.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Doc");
    EXPECT_EQ(items[1].windowID, 201u);
    EXPECT_EQ(items[1].title, "Untitled") << "an application without a name";
    EXPECT_EQ(items[2].windowID, 103u);
    EXPECT_TRUE(items[2].minimized);
    EXPECT_EQ(items[2].title, "Alpha") << "a window without a title takes the application's name";
    // The hidden application that did not answer is listed once, windowless and hidden.
    EXPECT_TRUE(items[3].isWindowless);
    EXPECT_TRUE(items[3].hidden);
    EXPECT_EQ(items[3].app.pid, 40);
}

TEST(WindowInventory, KeepsStandardWindowsAndTitledDialogsOnly) {
    // The cases sit on the limits: a standard window passes at 40 x 40 without a title, while a
    // dialog needs a title and passes at 80 x 80 but not at 79 wide. Other kinds are dropped
    // whatever their size.
    struct Case { platform::WindowKind kind; std::string title; double w, h; bool kept; };
    using K = platform::WindowKind;
    int n = 0;
    for (auto c : std::initializer_list<Case>{{K::Standard, "", 40, 40, true},
                                              {K::Standard, "narrow", 30, 500, false},
                                              {K::Dialog, "Save", 80, 80, true},
                                              {K::Dialog, "", 300, 300, false},
                                              {K::Dialog, "Small", 79, 300, false},
                                              {K::Other, "Palette", 300, 300, false}}) {
        // A new rig for each case keeps the count at one window or none.
        Rig r;
        r.addApp(10, "Alpha");
        r.addWindow(100 + ++n, 10, c.title, c.w, c.h).kind = c.kind;
        auto raw = r.inventory.queryWindows(10, 2.0f);
        // An answer with no windows in it is still an answer. Only a failed query stops the test
        // here, so the dropped cases reach the size check with 0.
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), c.kept ? 1u : 0u) << c.title << " " << c.w << "x" << c.h;
    }
}

TEST(WindowInventory, WindowsOnOtherDesktops) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "Here");
    // The spaces and the line break around the title must be gone in the listed item.
    onOtherDesktop(r.addWindow(102, 10, "  Away \n", 300, 200));
    // One point narrower than the 200 needed here, although a window of this width on the current
    // desktop would be kept.
    onOtherDesktop(r.addWindow(103, 10, "Too narrow", 199, 200));
    onOtherDesktop(r.addWindow(104, 10, "Minimized away", 300, 200)).minimized = true;
    auto items = r.inventory.listWindows({}, 2.0f, false);
    // Kept are 101, 104 and 102, in that order: the window on the other desktop follows those the
    // application reports itself.
    ASSERT_EQ(items.size(), 3u);
    // A minimized window is listed once, as the application reports it.
    EXPECT_EQ(items[1].windowID, 104u);
    EXPECT_FALSE(items[1].isOffSpace);
    auto& away = items[2];
    EXPECT_TRUE(away.isOffSpace);
    EXPECT_EQ(away.windowID, 102u);
    EXPECT_EQ(away.title, "Away");
    EXPECT_FALSE(away.minimized);
    EXPECT_FALSE(away.hidden);
    // A window on another desktop has no handle, so the reference holds only the process and 0.
    // Code that needs to tell such windows apart must use windowID.
    EXPECT_EQ(away.element, (switcher::WindowRef{10, 0}));
}

TEST(WindowInventory, WithoutDesktopQueriesOnlyTitledOrTheLargestOffscreenWindowStandsIn) {
    Rig r;
    // From here on the inventory cannot ask which desktop a window is on, and has to choose among
    // the offscreen windows itself.
    r.inventory.spaceQueriesAvailable = false;
    r.addApp(10, "Alpha");
    r.addApp(20, "Bravo");
    r.world().unresponsive.push_back(20);
    // Alpha has a titled window, so the untitled 102 is left out although it is larger.
    onOtherDesktop(r.addWindow(101, 10, "Titled", 300, 200));
    onOtherDesktop(r.addWindow(102, 10, "", 600, 400));
    // Bravo has only untitled windows, so one stands for the application: 202 and 203 tie at 400 x
    // 400, ahead of 300 x 200, and the earlier one wins. With no title of its own it takes the
    // name Bravo.
    onOtherDesktop(r.addWindow(201, 20, "", 300, 200));
    onOtherDesktop(r.addWindow(202, 20, "", 400, 400));
    onOtherDesktop(r.addWindow(203, 20, "", 400, 400));
    auto items = r.inventory.listWindows({}, 2.0f, false);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].windowID, 101u);
    EXPECT_EQ(items[1].windowID, 202u) << "the first of two equally large";
    EXPECT_EQ(items[1].title, "Bravo");
    EXPECT_TRUE(items[1].isOffSpace);
}

TEST(WindowInventory, OrdersByMostRecentThenStackingThenApplication) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addApp(20, "Bravo");
    r.addApp(30, "Charlie");
    // The order of adding is the stacking order, front first: 201, 101, 102.
    r.addWindow(201, 20, "B front");
    r.addWindow(101, 10, "A1");
    r.addWindow(102, 10, "A2");
    r.addWindow(202, 20, "B back").minimized = true;
    // Charlie has no window.
    std::vector<MRUEntry> mru{MRUEntry::window(10, 102), MRUEntry::app(30), MRUEntry::window(10, 102),
                              MRUEntry::element({{20, 202}})};
    auto items = r.inventory.listWindows(mru, 2.0f, false);
    // The 0 is Charlie's windowless entry, ranked by its application entry. The repeated entry for
    // 102 lists it once, and 202 is found by its handle. The unranked 201 and 101 follow in
    // stacking order.
    EXPECT_EQ(ids(items), (std::vector<WindowId>{102, 0, 202, 201, 101}));

    // Unranked: a windowed entry before a windowless one; stacking order among windows.
    items = r.inventory.listWindows({}, 2.0f, false);
    EXPECT_EQ(ids(items), (std::vector<WindowId>{201, 101, 102, 202, 0}));
}

TEST(WindowInventory, PreferredCacheWhenWarmMakesNoReadsAndQueuesOneRefresh) {
    Rig r;
    switcher::WindowInventory inv(r.scheduler, r.sim.apps, r.sim.windows, r.refreshQueue);
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "Old title");
    // The cache is still empty, so this call reads the windows although the cache is preferred,
    // and leaves it warm for the next one.
    inv.listWindows({}, 0.03f, true);
    EXPECT_TRUE(inv.windowCacheWarmed());

    r.world().findWindow(101)->title = "New title";
    r.addWindow(102, 10, "New window");
    auto items = inv.listWindows({}, 0.03f, true);
    // Built from the cache; the refresh (inline here) lands on the next turn.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Old title");
    // The refreshed windows are applied by the scheduler and not by the listing that asked for
    // them, so the new title and window show up from the next listing on.
    r.scheduler.runPending();
    items = inv.listWindows({}, 0.03f, true);
    EXPECT_EQ(items.size(), 2u);
}

TEST(WindowInventory, RefreshesAreNotQueuedTwiceAndDropEndedProcesses) {
    Rig r;
    // A real thread leaves a gap between reading the windows and applying the result, which the
    // inline queue of the other tests does not have.
    base::SerialQueue thread("slow", base::SerialQueue::Mode::Thread);
    switcher::WindowInventory inv(r.scheduler, r.sim.apps, r.sim.windows, thread);
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "A");
    // The same process is named twice in one call and again in the next, while its refresh is
    // still under way.
    inv.refreshWindowCache({10, 10});
    inv.refreshWindowCache({10});
    EXPECT_EQ(inv.inFlightRefreshPIDs(), std::set<Pid>{10});
    // Waits for the reading only. The result is applied in runPending() below, so the process can
    // end in between.
    thread.drain();
    // The process ended before the result was applied.
    r.sim.apps.terminate(10);
    r.scheduler.runPending();
    // The late result is thrown away, but the process must still leave the in-flight set, or it
    // would count as being refreshed for good. The cache counts as warm even though nothing was
    // stored.
    EXPECT_TRUE(inv.inFlightRefreshPIDs().empty());
    EXPECT_FALSE(inv.windowCache().contains(10));
    EXPECT_TRUE(inv.windowCacheWarmed());
}

TEST(WindowInventory, AnApplicationThatDoesNotAnswerKeepsItsCachedWindows) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "A");
    // Fills the cache while the application still answers. Without this it would be listed as
    // windowless, as in the first test.
    r.inventory.listWindows({}, 2.0f, false);
    r.world().unresponsive.push_back(10);
    auto items = r.inventory.listWindows({}, 0.03f, false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].windowID, 101u);
    EXPECT_FALSE(items[0].isWindowless);
}

TEST(WindowInventory, CachedWindowIdAndPurge) {
    Rig r;
    r.addApp(10, "Alpha");
    r.addWindow(101, 10, "A");
    r.inventory.listWindows({}, 2.0f, false);
    // The lookup goes from a handle to a window number using the cache alone, so an unknown handle
    // gives nullopt, and so does a known one after its process is purged.
    EXPECT_EQ(r.inventory.cachedWindowID({10, 101}, 10), 101u);
    EXPECT_EQ(r.inventory.cachedWindowID({10, 999}, 10), std::nullopt);
    r.inventory.purgeWindowCache(10);
    EXPECT_EQ(r.inventory.cachedWindowID({10, 101}, 10), std::nullopt);
}

}  // namespace
}  // namespace switcher_tests
