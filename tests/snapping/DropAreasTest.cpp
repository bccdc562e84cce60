// Which action a drag released at a point means.
#include <gtest/gtest.h>

#include "SnapScene.h"
#include "snapping/DropAreas.h"

using namespace snapping;
using namespace snap_test;
using base::Point;
using base::Rect;

namespace {
// The whole display, including the menu-bar strip; V, passed beside it in the calls, is the
// visible part that a point is clamped into.
const Rect frame{0, 0, 1440, 900};

// Only drag is switched on, so the actions the tests expect rest on the defaults of Layouts, and
// changing a default can break them.
Layouts dragging() {
    Layouts l;
    l.drag = true;
    return l;
}
}  // namespace

TEST(DropAreas, FreshRecordOnALandscapeDisplay) {
    const Layouts l = dragging();
    struct Case { Point p; std::optional<std::string> action; };
    // Far edges count as inside: x 1440 and y 900 match, x 1441 does not. Along the bottom the
    // two-thirds actions sit between the thirds: x 388.8 gives firstTwoThirds, 700 middleThird,
    // 1000 lastTwoThirds and 1051.2 lastThird.
    for (auto [p, action] : std::initializer_list<Case>{
             {{700, 10}, "up"},               // the menu-bar strip is in the top band
             {{700, 37}, "up"},
             {{700, 38}, std::nullopt},
             {{0, 400}, "left"},
             {{1440, 400}, "right"},
             {{30, 55}, std::nullopt},        // inside the corner square, in no band
             {{30, 30}, "topLeft"},
             {{1420, 30}, "topRight"},
             {{5, 880}, "bottomLeft"},
             {{1435, 890}, "bottomRight"},
             {{100, 900}, "firstThird"},
             {{0.27 * 1440, 900}, "firstTwoThirds"},
             {{700, 900}, "middleThird"},
             {{0.73 * 1440, 900}, "lastThird"},
             {{1000, 900}, "lastTwoThirds"},
             {{1441, 400}, std::nullopt},     // outside the display
         }) {
        SCOPED_TRACE(::testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(DropAreas(l).actionAt(p, frame, V, 1), action);
    }
    // The same point gives "left" above, so here the drag switch alone decides.
    EXPECT_FALSE(DropAreas(Layouts()).actionAt({0, 400}, frame, V, 1));
}

TEST(DropAreas, BandsCornersAndEmptyEdges) {
    Layouts l = dragging();
    l.edge = 40;
    EXPECT_EQ(DropAreas(l).actionAt({39, 400}, frame, V, 1), "left");
    // x 79 is past the 40-wide left band, so it is the top band that lets this corner match.
    EXPECT_EQ(DropAreas(l).actionAt({79, 30}, frame, V, 1), "topLeft");
    l.edge = 0;  // counts as 1
    EXPECT_EQ(DropAreas(l).actionAt({1, 400}, frame, V, 1), "left");
    EXPECT_FALSE(DropAreas(l).actionAt({2, 400}, frame, V, 1));

    l = dragging();
    l.top.clear();
    EXPECT_FALSE(DropAreas(l).actionAt({30, 30}, frame, V, 1));  // top band only, and the top is off
    EXPECT_EQ(DropAreas(l).actionAt({5, 55}, frame, V, 1), "topLeft");  // left band, left active
    EXPECT_FALSE(DropAreas(l).actionAt({700, 30}, frame, V, 1));

    l = dragging();
    // At x 100 the default layout gives firstThird; this bottom action replaces the split into
    // thirds.
    l.bottom = "bottomTwoThirds";
    EXPECT_EQ(DropAreas(l).actionAt({100, 900}, frame, V, 1), "bottomTwoThirds");
    l.bottom = "bottom";
    l.thirds = false;
    EXPECT_EQ(DropAreas(l).actionAt({100, 900}, frame, V, 1), "bottom");
}

// The left edge is split by height, at about 533 and 1067 of 1600, while the bottom edge stays
// whole.
TEST(DropAreas, PortraitDisplayGivesThirdsOnTheLeftEdge) {
    const Rect portrait{0, 0, 900, 1600};
    const Layouts l = dragging();
    EXPECT_EQ(DropAreas(l).actionAt({0, 200}, portrait, portrait, 1), "topThird");
    EXPECT_EQ(DropAreas(l).actionAt({0, 800}, portrait, portrait, 1), "middleRow");
    EXPECT_EQ(DropAreas(l).actionAt({0, 1400}, portrait, portrait, 1), "bottomThird");
    EXPECT_EQ(DropAreas(l).actionAt({450, 1600}, portrait, portrait, 1), "bottom");
    EXPECT_EQ(DropAreas(l).actionAt({900, 800}, portrait, portrait, 1), "right");
}

TEST(DropAreas, CustomDropAreasComeFirstAndRespectTheirDisplay) {
    Layouts l = dragging();
    Zone z = Zone::make();
    z.onDrop = true;  // trigger (576, 25, 288, 44): over the top band's middle
    // The list holds a copy, so later changes go through l.zones[0], while z.id stays the expected
    // answer.
    l.zones = {z};
    EXPECT_EQ(DropAreas(l).actionAt({700, 30}, frame, V, 1), z.id);
    EXPECT_EQ(DropAreas(l).actionAt({700, 0}, frame, V, 1), z.id);  // clamped into the visible frame first
    l.zones[0].display = 2;
    EXPECT_EQ(DropAreas(l).actionAt({700, 30}, frame, V, 1), "up");
    // With no display number given, a zone bound to display 2 still matches.
    EXPECT_EQ(DropAreas(l).actionAt({700, 30}, frame, V, std::nullopt), z.id);
    l.zones[0].onDrop = false;
    // Reset so that the display cannot be what rules the zone out, only onDrop.
    l.zones[0].display = 0;
    EXPECT_EQ(DropAreas(l).actionAt({700, 30}, frame, V, 1), "up");
    // Turning drag off silences custom zones as well as the edge bands.
    l.drag = false;
    l.zones[0].onDrop = true;
    EXPECT_FALSE(DropAreas(l).actionAt({700, 30}, frame, V, 1));
}
