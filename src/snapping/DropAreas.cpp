/*
 * Turns a drag point into the id of a custom zone or the action text of a corner or edge, taking
 * the first rule that matches. Zones see the point clamped into the visible part of the display,
 * while the corner and edge bands compare it as given. An empty result means that a drop there
 * selects nothing.
 */
#include "snapping/DropAreas.h"

#include <algorithm>

#include "snapping/ScreenArea.h"

namespace snapping {
namespace {

// Five segments of an edge: thirds at the ends, two thirds beside them, the middle third.
const char* segmentOf(double f, const char* first, const char* firstTwo, const char* middle,
                      const char* lastTwo, const char* last) {
    // Each limit belongs to the segment after it: 0.27 exactly gives firstTwo, not first.
    if (f < 0.27) return first;
    if (f < 0.39) return firstTwo;
    if (f < 0.61) return middle;
    if (f < 0.73) return lastTwo;
    return last;
}

}  // namespace

// Custom drop areas first, then the corners, then the edges, with thirds along the long edge
// where the record asks for them.
std::optional<std::string> DropAreas::actionAt(base::Point p, const base::Rect& frame, std::optional<base::Rect> visible,
                                              std::optional<int> displayIndex) const {
    if (!layouts_.drag || frame.isEmpty() || !containsInclusive(frame, p)) return std::nullopt;

    base::Rect a = frame;
    if (visible) {
        // A visible frame that does not overlap the display is disregarded, and the whole frame is
        // used.
        base::Rect i = frame.intersected(*visible);
        if (!i.isEmpty()) a = i;
    }
    const base::Point q{std::clamp(p.x, a.minX(), a.maxX()), std::clamp(p.y, a.minY(), a.maxY())};

    for (const Zone& z : layouts_.zones) {
        if (!z.onDrop) continue;
        // A zone whose display is below 1 fits every display, and without a display index the
        // restriction is not applied.
        if (displayIndex && z.display >= 1 && z.display != *displayIndex) continue;
        if (containsInclusive(z.trigger.frame(a), q)) return z.id;
    }

    const double e = std::max(layouts_.edge, 1);
    const bool atLeft = p.x <= a.minX() + e;
    const bool atRight = p.x >= a.maxX() - e;
    const bool atTop = p.y <= a.minY() + e;
    const bool atBottom = p.y >= a.maxY() - e;
    if (!atLeft && !atRight && !atTop && !atBottom) return std::nullopt;

    // How far a corner reaches along its edges: e = 10 gives 50, e = 40 gives 80. As k always
    // exceeds e, a point on two adjoining edges is also near their corner.
    const double k = std::max(2 * e, 50.0);
    const bool topActive = atTop && !layouts_.top.empty();
    const bool leftActive = atLeft && !layouts_.left.empty();
    const bool rightActive = atRight && !layouts_.right.empty();
    const bool bottomActive = atBottom && !layouts_.bottom.empty();
    const bool nearLeft = p.x < a.minX() + k, nearRight = p.x >= a.maxX() - k;
    const bool nearTop = p.y < a.minY() + k, nearBottom = p.y >= a.maxY() - k;
    // Being near both sides is not enough; the point must touch an edge that has an action. With e
    // = 10 and the area starting at 0,0, the point (5, 40) is topLeft through the left edge.
    if (nearLeft && nearTop && (topActive || leftActive)) return "topLeft";
    if (nearTop && nearRight && (topActive || rightActive)) return "topRight";
    if (nearLeft && nearBottom && (bottomActive || leftActive)) return "bottomLeft";
    if (nearRight && nearBottom && (bottomActive || rightActive)) return "bottomRight";

    if (atTop) {
        if (layouts_.top.empty()) return std::nullopt;
        return layouts_.top;
    }
    if (atBottom) {
        if (layouts_.bottom.empty()) return std::nullopt;
        // Thirds replace only the plain "bottom" action, on areas at least as wide as high. At 600
        // of 1920 the fraction is 0.3125, giving firstTwoThirds.
        if (layouts_.thirds && a.width >= a.height && layouts_.bottom == "bottom")
            return segmentOf((q.x - a.minX()) / a.width, "firstThird", "firstTwoThirds", "middleThird",
                             "lastTwoThirds", "lastThird");
        return layouts_.bottom;
    }
    if (atLeft) {
        if (layouts_.left.empty()) return std::nullopt;
        // The upright counterpart: strictly higher than wide, so a square area has its thirds
        // along the bottom only.
        if (layouts_.thirds && a.width < a.height && layouts_.left == "left")
            return segmentOf((q.y - a.minY()) / a.height, "topThird", "topTwoThirds", "middleRow",
                             "bottomTwoThirds", "bottomThird");
        return layouts_.left;
    }
    if (layouts_.right.empty()) return std::nullopt;
    return layouts_.right;
}

}  // namespace snapping
