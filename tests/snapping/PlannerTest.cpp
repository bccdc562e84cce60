// The tile grid and the planner, from worked numbers.
#include <gtest/gtest.h>

#include "SnapScene.h"
#include "snapping/BoundedLRU.h"
#include "snapping/Layouts.h"
#include "snapping/SnapPlanner.h"
#include "snapping/TileGrid.h"

using namespace snapping;
using namespace snap_test;
using base::Rect;
using A = SnapAction;

namespace {

const ScreenArea mainScreen{{0, 0, 1440, 900}, V};
// A second display to the right, smaller.
const ScreenArea sideScreen{{1440, 0, 1280, 800}, {1440, 0, 1280, 800}};

std::optional<SnapPlan> planOn(const std::vector<ScreenArea>& screens, A action, Rect current, int gap = 0,
                               std::optional<SnapRecord> last = std::nullopt,
                               std::optional<MaxMemory> prior = std::nullopt, bool cycle = false,
                               std::optional<Rect> original = std::nullopt, const Zone* zone = nullptr,
                               std::optional<Rect> targetScreen = std::nullopt) {
    return SnapPlanner::plan({.action = action,
                          .current = current,
                          .screens = screens,
                          .prior = prior,
                          .zone = zone,
                          .gap = gap,
                          .targetScreen = targetScreen,
                          .original = original,
                          .cycleRepeated = cycle,
                          .lastSnap = last});
}

}  // namespace

TEST(TileGrid, WorkedExamples) {
    struct Case { A action; int gap; Rect tile; };
    for (auto [action, gap, tile] : std::initializer_list<Case>{
             {A::left, 10, {10, 35, 705, 855}},
             {A::right, 10, {725, 35, 705, 855}},
             {A::firstThird, 10, {10, 35, 467, 855}},
             {A::middleThird, 10, {487, 35, 466, 855}},
             {A::lastThird, 10, {963, 35, 467, 855}},
             {A::firstTwoThirds, 10, {10, 35, 943, 855}},
             {A::top, 10, {10, 35, 1420, 423}},
             {A::bottom, 10, {10, 468, 1420, 422}},
             {A::top, 0, {0, 25, 1440, 438}},
             {A::bottom, 0, {0, 463, 1440, 437}},
             {A::up, 0, {0, 25, 1440, 875}},
             {A::bottomRight, 0, {720, 463, 720, 437}},
             {A::lastTwoThirds, 0, {480, 25, 960, 875}},
             {A::bottomTwoThirds, 0, {0, 317, 1440, 583}},
             // A negative gap counts as 0; a huge one is bounded per axis.
             {A::left, -5, {0, 25, 720, 875}},
             {A::left, 500, {240, 243, 360, 439}},
             {A::firstThird, 500, {180, 243, 240, 439}},
         }) {
        SCOPED_TRACE(::testing::Message() << identifier(action) << " gap " << gap);
        EXPECT_EQ(TileGrid::tileRect(action, V, gap), tile);
    }
    for (A none : {A::down, A::center, A::previous, A::next, A::restore})
        EXPECT_FALSE(TileGrid::tileRect(none, V, 0)) << identifier(none);
}

TEST(TileGrid, MaximizedTestIncludesItsBorders) {
    // M = V inset by the gap of 10: (10, 35, 1420, 855).
    struct Case { Rect frame; bool maximized; };
    for (auto [frame, maximized] : std::initializer_list<Case>{
             {{30, 55, 1390, 835}, true},     // 30 narrower, 20 shorter, origin 20 off
             {{34, 59, 1396, 831}, true},     // origin exactly 24 off, 36 shorter (borders)
             {{30, 55, 1380, 835}, false},    // 40 narrower
             {{10, 35, 1450, 855}, false},    // 30 wider
             {{35, 35, 1420, 855}, false},    // 25 off
         }) {
        SCOPED_TRACE(::testing::Message() << frame);
        EXPECT_EQ(TileGrid::isMaximized(frame, V, 10), maximized);
    }
}

TEST(ScreenAreaTest, OrderContainingAndTolerance) {
    ScreenArea above{{0, -800, 1280, 800}, {0, -800, 1280, 800}};
    ScreenArea left{{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}};
    auto ordered = ScreenArea::ordered({mainScreen, sideScreen, above, left});
    ASSERT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered[0], left);
    EXPECT_EQ(ordered[1], above);  // same minimum x as the main display: the upper first
    EXPECT_EQ(ordered[2], mainScreen);
    EXPECT_EQ(ordered[3], sideScreen);
    EXPECT_EQ(ScreenArea::ordered(ordered), ordered);

    // On the shared border: the first in the given list.
    auto onBorder = ScreenArea::containing({1440, 300}, {mainScreen, sideScreen}, 0);
    ASSERT_TRUE(onBorder);
    EXPECT_EQ(onBorder->first, mainScreen);
    auto outside = ScreenArea::containing({2720.5, 300}, {mainScreen, sideScreen}, 1);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->first, sideScreen);
    EXPECT_EQ(outside->second, (base::Point{2720, 300}));
    EXPECT_FALSE(ScreenArea::containing({2720.5, 300}, {mainScreen, sideScreen}, 0));
    EXPECT_FALSE(ScreenArea::containing({2722, 300}, {mainScreen, sideScreen}, 1));
    EXPECT_EQ(ScreenArea::displayIndex(sideScreen, {sideScreen, mainScreen}), 2);
}

TEST(Planner, TileActionsOnOneScreen) {
    for (A action : TileGrid::matchableTiles()) {
        SCOPED_TRACE(identifier(action));
        auto p = planOn({mainScreen}, action, {100, 100, 600, 400});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->target, *TileGrid::tileRect(action, V, 0));
        EXPECT_EQ(p->action, action);
        EXPECT_FALSE(p->maximize);
        EXPECT_FALSE(p->crossesScreen);
        EXPECT_EQ(p->visible, V);
    }
    auto up = planOn({mainScreen}, A::up, {100, 100, 600, 400});
    ASSERT_TRUE(up);
    EXPECT_TRUE(up->maximize);
    EXPECT_EQ(up->target, V);
    EXPECT_FALSE(planOn({}, A::left, {100, 100, 600, 400}));
}

TEST(Planner, CenterDownRestoreOnOneScreen) {
    auto center = planOn({mainScreen}, A::center, {0, 30, 601, 400});
    ASSERT_TRUE(center);
    EXPECT_EQ(center->target, (Rect{420, 263, 601, 400}));  // 419.5 and 262.5 round away from zero
    EXPECT_EQ(center->action, A::center);
    auto big = planOn({mainScreen}, A::center, {0, 0, 2000, 1000});
    EXPECT_EQ(big->target, V);

    // "down" maximizes in place, then (with one display) keeps maximizing there.
    auto down = planOn({mainScreen}, A::down, {100, 100, 600, 400});
    EXPECT_EQ(down->target, V);
    EXPECT_EQ(down->action, A::up);
    EXPECT_TRUE(down->maximize);
    EXPECT_EQ(planOn({mainScreen}, A::down, V)->target, V);

    EXPECT_FALSE(planOn({mainScreen}, A::restore, V));
    auto restore = planOn({mainScreen}, A::restore, V, 0, {}, {}, false, Rect{1300, 800, 400, 300});
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->target, (Rect{1040, 600, 400, 300}));  // kept inside the visible frame
    EXPECT_EQ(restore->action, A::restore);
    // The remembered display is gone: the remembered size centred on the window's display.
    auto gone = planOn({mainScreen}, A::restore, V, 0, {}, {}, false, Rect{3000, 100, 500, 300});
    EXPECT_EQ(gone->target, (Rect{470, 313, 500, 300}));  // 312.5 rounds up
}

TEST(Planner, MovesBetweenDisplays) {
    const std::vector<ScreenArea> two{sideScreen, mainScreen};  // any order
    const Rect sideV = sideScreen.visible;
    // A tile carries over; 5 points off still counts, 6 does not.
    auto left = *TileGrid::tileRect(A::left, V, 0);
    auto p = planOn(two, A::next, {left.x + 5, left.y, left.width, left.height});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->target, *TileGrid::tileRect(A::left, sideV, 0));
    EXPECT_EQ(p->action, A::left);
    EXPECT_TRUE(p->crossesScreen);
    auto off = planOn(two, A::next, {left.x + 6, left.y, left.width, left.height});
    EXPECT_EQ(off->action, A::next);

    // Wrapping at both ends.
    auto prevFromFirst = planOn(two, A::previous, {100, 100, 600, 400});
    EXPECT_EQ(prevFromFirst->screen, sideScreen.frame);
    auto nextFromLast = planOn(two, A::next, {1500, 100, 600, 400});
    EXPECT_EQ(nextFromLast->screen, mainScreen.frame);
    EXPECT_FALSE(planOn({mainScreen}, A::next, {100, 100, 600, 400}));
    EXPECT_FALSE(planOn({mainScreen}, A::previous, {100, 100, 600, 400}));

    // Proportional: flush right stays flush right.
    auto flush = planOn(two, A::next, {840, 125, 600, 400});
    EXPECT_EQ(flush->target, (Rect{2120, 84, 600, 400}));  // fy = 100/475 of 400, rounded
    // A maximized window lands maximized.
    auto max = planOn(two, A::next, V);
    EXPECT_EQ(max->target, sideV);
    EXPECT_TRUE(max->maximize);
    EXPECT_EQ(max->action, A::up);
    // "down" on a maximized window goes to the next display.
    auto down = planOn(two, A::down, V);
    EXPECT_EQ(down->target, sideV);
    EXPECT_TRUE(down->crossesScreen);

    // The last snap's tile carries over even 20 points off.
    SnapRecord last{A::bottomRight, mainScreen.frame, *TileGrid::tileRect(A::bottomRight, V, 0),
                    *TileGrid::tileRect(A::bottomRight, V, 0)};
    Rect nudged = last.settled;
    nudged.x += 20;
    auto carried = planOn(two, A::next, nudged, 0, last);
    EXPECT_EQ(carried->action, A::bottomRight);
    EXPECT_EQ(carried->target, *TileGrid::tileRect(A::bottomRight, sideV, 0));

    // A window off every display belongs to the nearest; one covering two equally to the earlier.
    auto lost = planOn(two, A::center, {3000, 100, 200, 200});
    EXPECT_EQ(lost->screen, sideScreen.frame);
    EXPECT_FALSE(lost->crossesScreen);
    auto straddle = planOn(two, A::center, {1240, 100, 400, 200});
    EXPECT_EQ(straddle->screen, mainScreen.frame);
    // A target display given by frame.
    auto there = planOn(two, A::left, {100, 100, 600, 400}, 0, {}, {}, false, {}, nullptr, sideScreen.frame);
    EXPECT_EQ(there->target, *TileGrid::tileRect(A::left, sideV, 0));
}

TEST(Planner, CyclingFollowsTheLastSnapOrTheTileTheWindowFills) {
    auto tile = [](A a) { return *TileGrid::tileRect(a, V, 0); };
    Rect window{100, 100, 600, 400};
    std::optional<SnapRecord> last;
    const A expected[] = {A::left, A::firstTwoThirds, A::firstThird, A::left};
    for (A step : expected) {
        auto p = planOn({mainScreen}, A::left, window, 0, last, {}, true);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->action, step) << identifier(step);
        window = p->target;
        last = SnapRecord{p->action, p->screen, p->target, p->target};
    }
    // Without a last snap: the tile the window fills decides; none: it stays the action.
    EXPECT_EQ(planOn({mainScreen}, A::left, tile(A::firstTwoThirds), 0, {}, {}, true)->action, A::firstThird);
    EXPECT_EQ(planOn({mainScreen}, A::left, {100, 100, 600, 400}, 0, {}, {}, true)->action, A::left);
    // Cycling off: repeating keeps the half.
    EXPECT_EQ(planOn({mainScreen}, A::left, tile(A::left), 0, {}, {}, false)->action, A::left);
}

TEST(Planner, CustomLayouts) {
    Zone zone = Zone::make();
    zone.target = {50, 0, 50, 50};
    auto p = planOn({mainScreen}, A::up, {100, 100, 600, 400}, 10, {}, {}, false, {}, &zone);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->target, (Rect{730, 35, 700, 418}));  // (720, 25, 720, 438) inset by 10, 437.5 rounds up
    EXPECT_FALSE(p->action);
    EXPECT_FALSE(p->maximize);

    zone.display = 2;
    auto second = planOn({mainScreen, sideScreen}, A::up, {100, 100, 600, 400}, 0, {}, {}, false, {}, &zone);
    EXPECT_EQ(second->target, (Rect{2080, 0, 640, 400}));
    EXPECT_TRUE(second->crossesScreen);
    zone.display = 3;
    EXPECT_FALSE(planOn({mainScreen, sideScreen}, A::up, {100, 100, 600, 400}, 0, {}, {}, false, {}, &zone));
}

TEST(BoundedLRUTest, ForgetsTheLeastRecentlyStoredOrTouched) {
    BoundedLRU<int, int> lru(128);
    for (int i = 0; i < 128; ++i) lru.set(i, i);
    lru.touch(0);
    lru.get(1);  // reading is no use
    lru.set(128, 128);
    EXPECT_TRUE(lru.contains(0));
    EXPECT_FALSE(lru.contains(1));
    EXPECT_EQ(lru.size(), 128u);
    lru.remove(0);
    EXPECT_FALSE(lru.get(0));
}
