// Pointer gestures on the simulated desktop and the manual clock.
#include <gtest/gtest.h>

#include <functional>

#include "SnapScene.h"
#include "base/SerialQueue.h"
#include "snapping/PointerLayouts.h"
#include "support/TestDesktop.h"

using namespace snapping;
using namespace snap_test;
using base::Point;
using base::Rect;
using platform::PointerEvent;
using K = platform::PointerEventKind;

namespace {

// Stands in for the preview panel and keeps what it was told. Only appearing, moving and hiding
// enter the call list; style and stacking changes are read from their own fields.
class FakePreview final : public DropPreview {
public:
    std::vector<std::string> calls;
    PreviewStyle style;
    Rect frame;
    bool shown = false;
    void setStyle(const PreviewStyle& s) override { style = s; }
    void appear(const Rect& f, platform::WindowId below) override {
        calls.push_back("appear");
        frame = f;
        shown = true;
        belowWindow = below;
    }
    void moveTo(const Rect& f) override {
        calls.push_back("move");
        frame = f;
    }
    void orderBelow(platform::WindowId below) override { belowWindow = below; }
    void disappear() override {
        // Hiding is written down only while the preview is shown, so repeated calls to disappear()
        // add nothing to the list.
        if (shown) calls.push_back("hide");
        shown = false;
    }
    platform::WindowId belowWindow = 0;
};

constexpr platform::Pid browser = 43;
constexpr platform::WindowId page = 8;
// The left half of V: 1440 / 2 wide and the full 875 high.
const Rect leftHalf{0, 25, 720, 875};

// Events enter through the simulated pointer monitor, pass through PointerLayouts and reach the
// windows by way of the snapper. The tests read the result from the simulated windows and the fake
// preview.
struct Gestures : ::testing::Test {
    testing_support::TestDesktop desk;
    base::SerialQueue queue{Snapper::queueName, base::SerialQueue::Mode::Inline};
    Layouts layouts;
    FakePreview preview;
    std::vector<std::string> menusShown;
    // While this is empty the menu opens and nothing is chosen.
    std::string menuChoice;
    std::unique_ptr<Snapper> snapper;
    std::unique_ptr<PointerLayouts> pointer;

    void SetUp() override {
        auto& w = desk.world();
        w.screens.clear();
        w.addScreen({0, 0, 1440, 900}, V);
        w.addApp(editor, "org.example.editor", "Editor");
        w.addApp(browser, "org.example.browser", "Browser");
        w.addWindow(doc, editor, "doc", {100, 100, 600, 400});
        // The two windows do not overlap (doc ends at x 700, page starts at 800), so a point
        // belongs to at most one of them.
        w.addWindow(page, browser, "page", {800, 300, 500, 400});
        w.front = editor;
        layouts.drag = true;
        // Returns a copy of the current settings on each call. A test may thus change the
        // preview's look without more ado, but has to call configure() again when the change
        // affects which events are listened to.
        auto source = [this] { return layouts; };
        auto& sim = desk.sim;
        snapper = std::make_unique<Snapper>(sim.windows, sim.apps, sim.screens, &desk.scheduler, queue, source);
        pointer = std::make_unique<PointerLayouts>(PointerLayoutsNeeds{.windows = sim.windows,
                                                                       .apps = sim.apps,
                                                                       .screens = sim.screens,
                                                                       .pointerMonitor = &sim.pointerMonitor,
                                                                       .trust = &sim.trust,
                                                                       .workspaceEvents = &sim.workspaceEvents,
                                                                       .sessionEvents = &sim.sessionEvents,
                                                                       .displayOutputs = &sim.rules.displays},
                                                   desk.scheduler, *snapper, source, &preview,
                                                   [this](std::function<void(const std::string&)> chosen) {
                                                       // The choice is reported back at once, inside the
                                                       // call that opens the menu.
                                                       menusShown.push_back("layouts");
                                                       if (!menuChoice.empty()) chosen(menuChoice);
                                                   });
        // Starts the monitoring; without this call the events sent by the tests would reach
        // nobody.
        pointer->configure(layouts);
    }
    void TearDown() override {
        // PointerLayouts was given a reference to the snapper, so it has to go first.
        pointer.reset();
        snapper.reset();
    }

    // Delivers one event and then runs the work waiting on the scheduler, so that a test can check
    // the outcome on its next line.
    void send(K kind, Point at, platform::ModifierFlags mods = 0, int clicks = 1, platform::KeyCode key = 0) {
        desk.sim.pointerMonitor.send(PointerEvent{kind, at, mods, clicks, key});
        desk.scheduler.runPending();
    }
    Rect& frameOf(platform::WindowId id) { return desk.world().findWindow(id)->frame; }
    // The window manager moves the window with the pointer while its title bar is held.
    void dragTo(Point from, Point to, platform::WindowId id = doc) {
        // The window is shifted by the pointer's own distance before the event is sent. The
        // handler thus finds a frame that moved without changing size, which sets a move apart
        // from a resize.
        Rect& f = frameOf(id);
        f.x += to.x - from.x;
        f.y += to.y - from.y;
        send(K::LeftDragged, to);
    }
};

TEST_F(Gestures, TheMonitorListensOnlyToWhatTheSettingsNeed) {
    EXPECT_EQ(PointerLayouts::eventMask(Layouts()), 0u);
    Layouts l;
    l.hoverGreen = true;
    EXPECT_EQ(PointerLayouts::eventMask(l), 0x2au);
    l = Layouts();
    l.drag = true;
    EXPECT_EQ(PointerLayouts::eventMask(l), 0x46u);
    l.modifiers = true;
    l.red = "left";
    // The masks of the single settings are joined with OR: the modifiers add 0x1020 and an action
    // on the red button adds 0x08, giving 0x106e in all.
    EXPECT_EQ(PointerLayouts::eventMask(l), 0x46u | 0x1020u | 0x08u);

    EXPECT_TRUE(pointer->monitoring());
    pointer->configure(Layouts());
    EXPECT_FALSE(pointer->monitoring());
    // When no setting needs events the watcher is taken away altogether, not kept with an empty
    // mask.
    EXPECT_EQ(desk.sim.pointerMonitor.watcherCount(), 0u);
    desk.world().trusted = false;
    // Without trust configure() starts nothing. The tests call it again once trust is granted, and
    // only then is the mask watched.
    pointer->configure(layouts);
    EXPECT_FALSE(pointer->monitoring());
    desk.world().trusted = true;
    pointer->configure(layouts);
    EXPECT_EQ(desk.sim.pointerMonitor.watchedMask(), 0x46u);
}

TEST_F(Gestures, DraggingToTheLeftEdgeShowsThePreviewAndSnapsOnRelease) {
    send(K::LeftDown, {300, 110});
    // The press alone settles which application is being dragged, before the pointer has moved.
    EXPECT_EQ(pointer->activeDragPID(), editor);
    dragTo({300, 110}, {250, 200});
    EXPECT_FALSE(preview.shown);  // not over a drop position yet
    dragTo({250, 200}, {0, 400});
    ASSERT_TRUE(preview.shown);
    EXPECT_EQ(preview.frame, leftHalf);
    // The preview is placed directly below the dragged window in the stacking order, so it does
    // not cover that window.
    EXPECT_EQ(preview.belowWindow, doc);
    EXPECT_EQ(preview.style.fillAlpha, 0.16);
    EXPECT_EQ(preview.style.cornerRadius, 12);
    // Escape is watched only during a preview; the release below takes the monitor away again.
    EXPECT_TRUE(pointer->escapeMonitorInstalled());
    dragTo({0, 400}, {0, 401});  // same target: no second animation
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"appear"}));
    // 30 pt from the left is beyond the 12 pt within which an edge reacts, so corners reach
    // further than edges. The height is 875 / 2, rounded to 438.
    dragTo({0, 401}, {30, 30});  // the top-left corner
    EXPECT_EQ(preview.frame, (Rect{0, 25, 720, 438}));
    EXPECT_EQ(preview.calls, (std::vector<std::string>{"appear", "move"}));
    // Back to the edge, so that the release asks for the left half and not the corner.
    dragTo({30, 30}, {0, 400});
    send(K::LeftUp, {0, 400});
    EXPECT_FALSE(preview.shown);
    EXPECT_FALSE(pointer->escapeMonitorInstalled());
    EXPECT_EQ(frameOf(doc), leftHalf);
    // The frame before the drag is what "restore" returns to.
    EXPECT_EQ(snapper->originals().get(doc), (Rect{100, 100, 600, 400}));
}

TEST_F(Gestures, PreviewLookFollowsTheSettingsAndNoneShowsNothing) {
    // No configure() here: the look is read from the settings when the preview is shown.
    layouts.previewOpacity = 40;
    layouts.previewRadius = 0;
    layouts.color = "Orange";
    send(K::LeftDown, {300, 110});
    dragTo({300, 110}, {0, 400});
    // The stored percentage 40 becomes an alpha of 0.4, and a radius of 0 is kept as a value
    // instead of falling back to the default 12.
    EXPECT_EQ(preview.style, (PreviewStyle{"Orange", 0, 0.4, 0.72, 2}));
    send(K::LeftUp, {0, 400});

    // The first half snapped the window; it goes back so that the next press at 300,110 lands on
    // its title bar again.
    frameOf(doc) = {100, 100, 600, 400};
    layouts.color = "None";
    send(K::LeftDown, {300, 110});
    dragTo({300, 110}, {1440, 400});
    EXPECT_FALSE(preview.shown);
    EXPECT_FALSE(pointer->escapeMonitorInstalled());
    send(K::LeftUp, {1440, 400});
    // "None" turns off the picture only. The release at the right edge still snaps.
    EXPECT_EQ(frameOf(doc), (Rect{720, 25, 720, 875}));
}

TEST_F(Gestures, EscapeCancelsTheDrag) {
    send(K::LeftDown, {300, 110});
    dragTo({300, 110}, {0, 400});
    ASSERT_TRUE(preview.shown);
    send(K::KeyDown, {0, 400}, 0, 1, platform::key::escape);
    EXPECT_FALSE(preview.shown);
    // The button is still held and the pointer is still at the edge, but a cancelled drag does not
    // come back to life before a new press.
    dragTo({0, 400}, {0, 410});
    EXPECT_FALSE(preview.shown);
    const Rect before = frameOf(doc);
    // The window stays where the pointer left it: no snap, and no return to the place it was
    // dragged from.
    send(K::LeftUp, {0, 410});
    EXPECT_EQ(frameOf(doc), before);
}

TEST_F(Gestures, AResizeOrADragFromTheDesktopShowsNothing) {
    // Grabbed by its left edge: the right edge stays, so this is a resize.
    send(K::LeftDown, {101, 300});
    // The left edge goes from 100 to 0 while the width grows from 600 to 700, so the right edge
    // stays at 700. The pointer at x 0 would otherwise count as a drop position.
    frameOf(doc) = {0, 100, 700, 400};
    send(K::LeftDragged, {0, 300});
    EXPECT_FALSE(preview.shown);
    send(K::LeftUp, {0, 300});
    EXPECT_EQ(frameOf(doc), (Rect{0, 100, 700, 400}));

    send(K::LeftDown, {50, 850});  // the desktop
    send(K::LeftDragged, {0, 400});
    EXPECT_FALSE(preview.shown);
}

TEST_F(Gestures, DraggingASnappedWindowAwayRestoresItsSize) {
    // Leaves behind the record and the original frame 100,100,600,400 that the drags below depend
    // on.
    ASSERT_TRUE(snapper->snap({.action = SnapAction::left, .pid = editor}, screenAreas(desk.sim.screens)));
    ASSERT_EQ(frameOf(doc), leftHalf);

    // A 10 pt nudge keeps it snapped.
    send(K::LeftDown, {360, 60});
    dragTo({360, 60}, {370, 60});
    send(K::LeftUp, {370, 60});
    EXPECT_EQ(frameOf(doc), (Rect{10, 25, 720, 875}));
    // The record survives although the frame no longer matches it, so a small slip of the hand
    // does not cost the window its old size.
    EXPECT_TRUE(snapper->lastSnaps().contains(doc));
    frameOf(doc) = leftHalf;

    // 200 pt away: the old size back, the grab point kept under the pointer.
    send(K::LeftDown, {360, 60});
    dragTo({360, 60}, {560, 260});
    send(K::LeftUp, {560, 260});
    // The press at 360 lay halfway across 720, hence the factor 0.5. It was 35 pt below the top
    // (60 - 25), and that distance is kept.
    EXPECT_EQ(frameOf(doc), (Rect{260, 225, 600, 400}));  // x: 560 - 600 * 0.5; y: 260 - 35
    // Both memories are cleared: the window has its own size again, so there is nothing left to
    // restore.
    EXPECT_FALSE(snapper->lastSnaps().contains(doc));
    EXPECT_FALSE(snapper->originals().contains(doc));
}

TEST_F(Gestures, ATabTornOutIntoANewWindowIsTheOneThatSnaps) {
    send(K::LeftDown, {300, 110});
    // The pressed window stays; a new window of the same application follows the pointer.
    constexpr platform::WindowId torn = 9;
    // The new window lies under the pointer at 200,300 and is raised. The first drag event shows
    // it at its starting place, and the second shows that it follows.
    desk.world().addWindow(torn, editor, "torn tab", {150, 280, 500, 350});
    desk.world().raise(torn);
    send(K::LeftDragged, {200, 300});
    // The pointer goes from 200,300 to 0,400, so the window shifts by the same -200,+100.
    frameOf(torn) = {-50, 380, 500, 350};
    send(K::LeftDragged, {0, 400});
    ASSERT_TRUE(preview.shown);
    EXPECT_EQ(preview.belowWindow, torn);
    send(K::LeftUp, {0, 400});
    EXPECT_EQ(frameOf(torn), leftHalf);
    EXPECT_EQ(frameOf(doc), (Rect{100, 100, 600, 400}));
}

TEST_F(Gestures, AnotherApplicationComingForwardAbortsTheDrag) {
    send(K::LeftDown, {300, 110});
    dragTo({300, 110}, {0, 400});
    ASSERT_TRUE(preview.shown);
    // The dragged window belongs to the editor, so the browser becoming active means the drag has
    // lost its application.
    desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::AppActivated, browser, 0});
    desk.scheduler.runPending();
    EXPECT_FALSE(preview.shown);
    const Rect before = frameOf(doc);
    send(K::LeftUp, {0, 400});
    EXPECT_EQ(frameOf(doc), before);
}

TEST_F(Gestures, SleepWakeAndScreenChangesAbortTheDrag) {
    struct Case {
        const char* name;
        std::function<void()> happen;
    };
    // Each case interrupts the same drag through a different event source, and all of them must
    // end it for good.
    const Case cases[] = {
        {"sleep", [&] { desk.sim.sessionEvents.fire(platform::SessionEvent::WillSleep); }},
        {"wake", [&] { desk.sim.sessionEvents.fire(platform::SessionEvent::DidWake); }},
        {"screens changed", [&] { desk.sim.rules.displays.changed(); }},
        {"desktop changed",
         [&] { desk.sim.workspaceEvents.announce({platform::WorkspaceEventKind::DesktopChanged, 0, 0}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frameOf(doc) = {100, 100, 600, 400};
        send(K::LeftDown, {300, 110});
        dragTo({300, 110}, {0, 400});
        ASSERT_TRUE(preview.shown);
        c.happen();
        desk.scheduler.runPending();
        EXPECT_FALSE(preview.shown);
        // The button is still down and the pointer still at the edge, where a fresh drag would
        // show the preview.
        dragTo({0, 400}, {0, 410});
        EXPECT_FALSE(preview.shown) << "the same drag carried on";
        const Rect before = frameOf(doc);
        send(K::LeftUp, {0, 410});
        EXPECT_EQ(frameOf(doc), before);
    }
    // Events that are not about sleep leave a drag alone.
    frameOf(doc) = {100, 100, 600, 400};
    send(K::LeftDown, {300, 110});
    dragTo({300, 110}, {0, 400});
    // This arrives through the same session events as sleep and wake, so it checks that the kind
    // of event is looked at.
    desk.sim.sessionEvents.fire(platform::SessionEvent::LowPowerModeChanged);
    desk.scheduler.runPending();
    EXPECT_TRUE(preview.shown);
    send(K::LeftUp, {0, 400});
    EXPECT_EQ(frameOf(doc), leftHalf);
}

TEST_F(Gestures, TitleBarDoubleClickAndButtonPresses) {
    layouts.drag = false;
    layouts.doubleClick = "up";
    layouts.green = "left";
    layouts.red = "menu";
    auto& elements = desk.world().elements;
    // Element frames count from the window's top-left corner: with the page at 800,300 this button
    // covers 808 to 822 across and 304 to 318 down.
    elements.push_back({page, {8, 4, 14, 14}, platform::ElementRole::closeButton});
    elements.push_back({page, {48, 4, 14, 14}, platform::ElementRole::zoomButton});
    elements.push_back({page, {200, 4, 100, 20}, platform::ElementRole::other});
    pointer->configure(layouts);

    // Not the front window, still the one that gets maximized.
    send(K::LeftDown, {850, 330}, 0, 2);
    EXPECT_EQ(frameOf(page), V);
    frameOf(page) = {800, 300, 500, 400};
    send(K::LeftDown, {850, 310}, 0, 3);   // a triple click
    send(K::LeftDown, {1050, 310}, 0, 2);  // a field in the title bar
    send(K::LeftDown, {850, 352}, 0, 2);   // 52 pt below the top
    // One check covers the three presses above, since any of them would have changed the frame.
    EXPECT_EQ(frameOf(page), (Rect{800, 300, 500, 400}));

    send(K::RightDown, {855, 310});  // the zoom button
    EXPECT_EQ(frameOf(page), leftHalf);
    send(K::RightDown, {400, 40});  // the window's title, no button
    EXPECT_EQ(frameOf(page), leftHalf);

    menuChoice = "right";
    // The page now stands at 0,25, so its close button starts at 8,29 and this point hits it. The
    // chosen layout goes to the window whose button was pressed.
    send(K::RightDown, {15, 35});  // close button: the layout menu
    EXPECT_EQ(menusShown.size(), 1u);
    EXPECT_EQ(frameOf(page), (Rect{720, 25, 720, 875}));
}

TEST_F(Gestures, ModifierMoveAndResize) {
    layouts.drag = false;
    layouts.modifiers = true;
    pointer->configure(layouts);
    const auto ctrlOpt = platform::modifier::control | platform::modifier::option;

    // The first event with the modifiers held only marks the starting point; the second moves the
    // window by the difference, 50,10.
    send(K::Moved, {200, 200}, ctrlOpt);
    send(K::Moved, {250, 210}, ctrlOpt);
    EXPECT_EQ(frameOf(doc), (Rect{150, 110, 600, 400}));
    send(K::Moved, {260, 210}, ctrlOpt | platform::modifier::command);  // neither
    // An extra Command matches neither combination, so the motion ends instead of going on as a
    // move.
    EXPECT_FALSE(pointer->motionActive());
    EXPECT_EQ(frameOf(doc), (Rect{150, 110, 600, 400}));

    // Shift added: a resize from the lower-right corner, grabbed in that quadrant.
    send(K::FlagsChanged, {700, 480}, ctrlOpt | platform::modifier::shift);
    send(K::Moved, {700, 480}, ctrlOpt | platform::modifier::shift);
    send(K::Moved, {740, 500}, ctrlOpt | platform::modifier::shift);
    // The pointer went 40 right and 20 down, and width and height grow by just that.
    EXPECT_EQ(frameOf(doc), (Rect{150, 110, 640, 420}));
    // The pointer passes the fixed corner, which would make the size negative. It stops at 120x90
    // and the origin does not shift.
    send(K::Moved, {100, 100}, ctrlOpt | platform::modifier::shift);  // stops at the minimum
    EXPECT_EQ(frameOf(doc), (Rect{150, 110, 120, 90}));

    // A window whose size cannot be set moves but does not resize.
    send(K::FlagsChanged, {200, 150}, 0);
    desk.world().windowTraits[doc] = platform::WindowTraits{false, platform::WindowRole::standard, true, false};
    send(K::Moved, {200, 150}, ctrlOpt | platform::modifier::shift);
    // Shift asks for a resize; when that is impossible the gesture does not turn into a move.
    send(K::Moved, {260, 150}, ctrlOpt | platform::modifier::shift);
    EXPECT_EQ(frameOf(doc), (Rect{150, 110, 120, 90}));
}

TEST_F(Gestures, HoverOnTheZoomButtonOpensTheMenuAfterRest) {
    layouts.drag = false;
    layouts.hoverGreen = true;
    desk.world().elements.push_back({page, {48, 4, 14, 14}, platform::ElementRole::zoomButton});
    pointer->configure(layouts);
    send(K::Moved, {854, 310});
    desk.advance(std::chrono::milliseconds(200));
    // Movement is summed over both axes: 2 across and 2 down make 4.
    send(K::Moved, {856, 312});  // 4 pt in sum: the wait starts again
    desk.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(menusShown.empty());
    // 290 ms after the last movement. The menu had not opened 200 ms after it, so the required
    // rest lies between the two.
    desk.advance(std::chrono::milliseconds(90));
    EXPECT_EQ(menusShown.size(), 1u);

    send(K::Moved, {855, 311}, platform::modifier::control);  // a modifier prevents it
    // Far longer than the rest needed, so the count staying at 1 is due to the modifier.
    desk.advance(std::chrono::seconds(1));
    EXPECT_EQ(menusShown.size(), 1u);
}

}  // namespace
