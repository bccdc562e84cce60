// Snaps on the simulated window server: what is written, in which order, and what the
// engine remembers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SnapScene.h"
#include "base/SerialQueue.h"
#include "snapping/Snapper.h"
#include "support/TestDesktop.h"

using namespace snapping;
using namespace snap_test;
using base::Rect;
using A = SnapAction;

namespace {

// Forwards to the simulated windows and writes down every move and resize.
class RecordingWindows final : public platform::Windows {
public:
    // Only a reference is kept, so the wrapped object has to outlive this one. In the fixture
    // below the desktop is declared before the recorder and is therefore destroyed after it.
    explicit RecordingWindows(platform::Windows& inner) : inner_(inner) {}
    // An entry is added before the call is forwarded, so a write that the simulated window refuses
    // or alters is listed too, with the values that were asked for.
    std::vector<std::string> writes;

    std::vector<platform::WindowInfo> list() const override { return inner_.list(); }
    std::vector<platform::WindowInfo> windowsOf(platform::Pid pid) const override { return inner_.windowsOf(pid); }
    std::optional<platform::WindowInfo> window(platform::WindowId id) const override { return inner_.window(id); }
    std::optional<platform::WindowId> focusedWindow(platform::Pid pid) const override {
        return inner_.focusedWindow(pid);
    }
    std::optional<Rect> frame(platform::WindowId id) const override { return inner_.frame(id); }
    bool setPosition(platform::WindowId id, base::Point p) override {
        // The conversion to int cuts off fractions: 437.5 would be written down as 437. An
        // expected 438 therefore proves that rounding took place before the write.
        writes.push_back("position " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        return inner_.setPosition(id, p);
    }
    bool setSize(platform::WindowId id, base::Size s) override {
        writes.push_back("size " + std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)));
        return inner_.setSize(id, s);
    }
    bool focus(platform::WindowId id) override { return inner_.focus(id); }
    bool minimize(platform::WindowId id) override { return inner_.minimize(id); }
    bool unminimize(platform::WindowId id) override { return inner_.unminimize(id); }
    bool close(platform::WindowId id) override { return inner_.close(id); }
    std::optional<platform::WindowTraits> traits(platform::WindowId id) const override { return inner_.traits(id); }
    std::optional<bool> enhancedInterface(platform::Pid pid) const override { return inner_.enhancedInterface(pid); }
    void setEnhancedInterface(platform::Pid pid, bool on) override { inner_.setEnhancedInterface(pid, on); }

private:
    platform::Windows& inner_;
};


// One window of the front application on two displays side by side. Commands go in through the
// snapper, and results are read from the recorder, the simulated world and the snapper's own
// memory.
struct Execution : ::testing::Test {
    testing_support::TestDesktop desk;
    RecordingWindows recorder{desk.sim.windows};
    // Inline mode is what lets the tests read the window's frame straight after a snap, without
    // waiting for a worker.
    base::SerialQueue queue{Snapper::queueName, base::SerialQueue::Mode::Inline};
    Layouts layouts;
    std::unique_ptr<Snapper> snapper;

    void SetUp() override {
        auto& w = desk.world();
        w.screens.clear();
        w.addScreen({0, 0, 1440, 900}, V);
        // The second display's visible frame equals its full frame, while V leaves out the top 25
        // pt of the first. Snaps therefore land at y 0 on one and y 25 on the other.
        w.addScreen({1440, 0, 1024, 768}, {1440, 0, 1024, 768});
        w.addApp(editor, "org.example.Editor", "Editor");
        w.addWindow(doc, editor, "doc", {100, 100, 600, 400});
        w.front = editor;
        // The last argument hands out a copy of the current settings on each call, so a test can
        // edit the layouts member after this point and the next perform() sees it.
        snapper = std::make_unique<Snapper>(recorder, desk.sim.apps, desk.sim.screens, &desk.scheduler, queue,
                                            [this] { return layouts; });
    }
    Rect frame() { return desk.world().findWindow(doc)->frame; }
    std::vector<ScreenArea> screens() { return screenAreas(desk.sim.screens); }
    // The list is cleared first, so each expectation on it covers a single snap.
    bool snap(A action, std::optional<Rect> targetScreen = std::nullopt) {
        recorder.writes.clear();
        return snapper->snap({.action = action, .pid = editor, .targetScreen = targetScreen}, screens());
    }
};

TEST_F(Execution, GrowingMovesFirstShrinkingAcrossDisplaysResizesFirst) {
    ASSERT_TRUE(snap(A::up));
    // Growing from 600x400 at 100,100: the move comes first, so the window already stands at the
    // corner when it takes the whole visible frame.
    EXPECT_EQ(recorder.writes, (std::vector<std::string>{"position 0,25", "size 1440x875"}));
    EXPECT_EQ(frame(), V);

    // To the smaller display: shrink, move, then take the exact size.
    ASSERT_TRUE(snap(A::next));
    // Only two entries: the first write already gave the exact size, so nothing was left to
    // correct after the move.
    EXPECT_EQ(recorder.writes, (std::vector<std::string>{"size 1024x768", "position 1440,0"}));
    EXPECT_EQ(frame(), (Rect{1440, 0, 1024, 768}));

    // Shrinking in place without moving writes the size alone.
    desk.world().findWindow(doc)->frame = {0, 25, 1440, 875};
    // The frame was just set without the snapper, so its record of the previous snap is dropped as
    // well and the next snap starts without one.
    snapper->lastSnaps().clear();
    ASSERT_TRUE(snap(A::topLeft));
    // Half of 875 is 437.5, rounded to 438. The window already stands at 0,25, so no position is
    // written.
    EXPECT_EQ(recorder.writes, (std::vector<std::string>{"size 720x438"}));
}

TEST_F(Execution, AWindowThatRefusesPartOfAResizeIsRecordedWhereItSettledAndKeptInside) {
    // A minimum width of 900. The zeros act as "no limit": the height still becomes 875, and the
    // width is not held to 0.
    desk.world().sizeLimits.push_back({doc, {900, 0}, {0, 0}});
    ASSERT_TRUE(snap(A::right));
    // It took 900 wide at x 720 and was pulled back from the right edge.
    EXPECT_EQ(frame(), (Rect{540, 25, 900, 875}));
    auto record = snapper->lastSnaps().get(doc);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->action, A::right);
    // The record keeps the frame asked for apart from the frame reached; here they differ in both
    // x and width.
    EXPECT_EQ(record->target, (Rect{720, 25, 720, 875}));
    EXPECT_EQ(record->settled, frame());
}

TEST_F(Execution, OnlyTheRightAndBottomEdgesPullAWindowBack) {
    const Rect from = frame();
    // Past the left edge and above the visible top at 25, yet neither is corrected.
    EXPECT_EQ(snapper->setFrame(doc, {-30, 10, 400, 300}, from, false, V), (Rect{-30, 10, 400, 300}));
    // 1300 + 400 passes 1440 by 260 and 800 + 300 passes 900 by 200, hence 1040,600.
    EXPECT_EQ(snapper->setFrame(doc, {1300, 800, 400, 300}, frame(), false, V), (Rect{1040, 600, 400, 300}));
    // Wider than the visible frame: pulled back no further than its left edge.
    desk.world().sizeLimits.push_back({doc, {1500, 0}, {0, 0}});
    // The window insists on 1500 wide. Lining up its right edge would need x = 1440 - 1500 = -60,
    // so the pull stops at 0.
    EXPECT_EQ(snapper->setFrame(doc, {100, 25, 1400, 875}, frame(), false, V), (Rect{0, 25, 1500, 875}));
    EXPECT_EQ(frame(), (Rect{0, 25, 1500, 875}));
}

TEST_F(Execution, RefusedWindowsAreLeftAlone) {
    auto& traits = desk.world().windowTraits;
    // Each row departs from an ordinary window in one value: full screen, role, movable or
    // resizable.
    for (auto [name, t] : std::initializer_list<std::pair<const char*, platform::WindowTraits>>{
             {"full screen", {true, platform::WindowRole::standard, true, true}},
             {"attached dialog", {false, platform::WindowRole::attachedDialog, true, true}},
             {"popup", {false, platform::WindowRole::popup, true, true}},
             {"fixed position", {false, platform::WindowRole::standard, false, true}},
             {"fixed size", {false, platform::WindowRole::standard, true, false}},
         }) {
        SCOPED_TRACE(name);
        traits[doc] = t;
        // From 600x400 at 100,100 the left half needs both a move and a resize, so lacking either
        // ability is enough for a refusal. It comes before the first write and leaves no record.
        EXPECT_FALSE(snap(A::left));
        EXPECT_TRUE(recorder.writes.empty());
        EXPECT_FALSE(snapper->lastSnaps().contains(doc));
    }
    // A window whose size cannot be set moves when it already has the target size.
    desk.world().findWindow(doc)->frame = {300, 300, 720, 875};
    // The traits of the last row, "fixed size", still apply. The size already matches, so only the
    // position has to change.
    EXPECT_TRUE(snap(A::left));
    EXPECT_EQ(frame(), (Rect{0, 25, 720, 875}));
}

TEST_F(Execution, RestoreReturnsToTheFrameBeforeTheFirstSnapAndAHandMoveForgetsIt) {
    const Rect before = frame();
    ASSERT_TRUE(snap(A::left));
    ASSERT_TRUE(snap(A::bottomRight));
    ASSERT_TRUE(snap(A::up));
    ASSERT_TRUE(snap(A::restore));
    EXPECT_EQ(frame(), before);
    // A restore uses up the remembered frame, so a second one has nothing to return to and reports
    // false.
    EXPECT_FALSE(snap(A::restore));

    ASSERT_TRUE(snap(A::left));
    // The frame no longer matches the one the last snap left, so the next snap remembers {10, 25,
    // 720, 875} as the frame to restore instead of the older one.
    desk.world().findWindow(doc)->frame.x += 10;  // moved by hand
    const Rect moved = frame();
    ASSERT_TRUE(snap(A::right));
    ASSERT_TRUE(snap(A::restore));
    EXPECT_EQ(frame(), moved);
}

TEST_F(Execution, PerformSkipsExcludedAppsOwnProcessAndUnknownIdentifiers) {
    // The list is split at commas, and case and the blank after the comma do not matter: this
    // matches org.example.Editor.
    layouts.excluded = "com.other.App, ORG.EXAMPLE.EDITOR";
    snapper->perform("left");
    EXPECT_EQ(frame(), (Rect{100, 100, 600, 400}));

    layouts.excluded.clear();
    snapper->perform("nothing-by-this-name");
    // Action names, unlike the excluded applications, are compared with case.
    snapper->perform("Left");
    EXPECT_EQ(frame(), (Rect{100, 100, 600, 400}));

    // The front application now counts as the program itself, whose windows perform() leaves
    // alone.
    desk.world().selfPid = editor;
    snapper->perform("left");
    EXPECT_EQ(frame(), (Rect{100, 100, 600, 400}));
    desk.world().selfPid = 1;

    Zone zone = Zone::make();
    zone.target = {0, 0, 25, 100};
    layouts.zones = {zone};
    layouts.gap = 4;
    snapper->perform(zone.id);
    // A quarter of 1440 is 360 wide. The gap takes 4 from each side: x 4, y 25 + 4, 360 - 8 and
    // 875 - 8.
    EXPECT_EQ(frame(), (Rect{4, 29, 352, 867}));
    // A snap to a custom zone is recorded as well, but without a built-in action.
    EXPECT_FALSE(snapper->lastSnaps().get(doc)->action);
}

TEST_F(Execution, PerformCyclesOnlyWhenTheRecordSaysSo) {
    snapper->perform("left");
    snapper->perform("left");
    EXPECT_EQ(frame(), (Rect{0, 25, 720, 875}));
    layouts.cycleRepeated = true;
    snapper->perform("left");
    // Half, then two thirds (960), then one third (480) of 1440. The step depends on the previous
    // record, so the two snaps before the switch was turned on count as the half.
    EXPECT_EQ(frame(), (Rect{0, 25, 960, 875}));
    snapper->perform("left", editor);
    EXPECT_EQ(frame(), (Rect{0, 25, 480, 875}));
}

TEST_F(Execution, QuickSnapsSwitchTheEnhancedInterfaceOffOnceAndOnOnce) {
    desk.world().enhancedInterface[editor] = true;
    snapper->perform("left");
    snapper->perform("right");
    desk.advance(std::chrono::milliseconds(50));
    snapper->perform("up");
    EXPECT_EQ(desk.world().enhancedWrites, (std::vector<std::pair<platform::Pid, bool>>{{editor, false}}));
    // The wait runs from the latest snap: 79 ms after "up" the interface is still off, although
    // 129 ms have passed since "left". Two more milliseconds end it.
    desk.advance(std::chrono::milliseconds(79));
    EXPECT_EQ(desk.world().enhancedWrites.size(), 1u);
    desk.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(desk.world().enhancedWrites,
              (std::vector<std::pair<platform::Pid, bool>>{{editor, false}, {editor, true}}));
    EXPECT_TRUE(snapper->enhancedHolds().empty());

    // Applications without the interface are never touched.
    desk.world().enhancedWrites.clear();
    desk.world().enhancedInterface.erase(editor);
    snapper->perform("left");
    // Long enough for a delayed switch back on to show up, if one had been planned.
    desk.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(desk.world().enhancedWrites.empty());
}

TEST_F(Execution, PruningDropsWindowsOfEndedProcesses) {
    // Fills the memory to its limit with identifiers that have no window in the simulated world.
    for (platform::WindowId id = 100; id < 100 + Snapper::memoryCapacity; ++id)
        snapper->originals().set(id, {0, 0, 10, 10});
    ASSERT_TRUE(snap(A::left));  // full memory: windows that no longer exist are dropped
    // The one entry left is the frame of the window just snapped.
    EXPECT_EQ(snapper->originals().size(), 1u);
    EXPECT_TRUE(snapper->originals().contains(doc));
}

}  // namespace
