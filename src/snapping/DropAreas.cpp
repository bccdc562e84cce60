// Which action a drag released at a point means: custom drop areas first, then the
// corners, then the edges, with thirds along the long edge where the record asks for them.
#include <algorithm>

#include "snapping/Layouts.h"

namespace snapping {
namespace {

bool containsInclusive(const base::Rect& r, base::Point p) {
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

// Five segments of an edge: thirds at the ends, two thirds beside them, the middle third.
const char* segmentOf(double f, const char* first, const char* firstTwo, const char* middle,
                      const char* lastTwo, const char* last) {
    if (f < 0.27) return first;
    if (f < 0.39) return firstTwo;
    if (f < 0.61) return middle;
    if (f < 0.73) return lastTwo;
    return last;
}

}  // namespace

std::optional<std::string> Layouts::drop(base::Point p, const base::Rect& frame,
                                         std::optional<base::Rect> visible,
                                         std::optional<int> displayIndex) const {
    if (!drag || frame.isEmpty() || !containsInclusive(frame, p)) return std::nullopt;

    base::Rect a = frame;
    if (visible) {
        base::Rect i = frame.intersected(*visible);
        if (!i.isEmpty()) a = i;
    }
    const base::Point q{std::clamp(p.x, a.minX(), a.maxX()), std::clamp(p.y, a.minY(), a.maxY())};

    for (const Zone& z : zones) {
        if (!z.onDrop) continue;
        if (displayIndex && z.display >= 1 && z.display != *displayIndex) continue;
        if (containsInclusive(z.trigger.frame(a), q)) return z.id;
    }

    const double e = std::max(edge, 1);
    const bool atLeft = p.x <= a.minX() + e;
    const bool atRight = p.x >= a.maxX() - e;
    const bool atTop = p.y <= a.minY() + e;
    const bool atBottom = p.y >= a.maxY() - e;
    if (!atLeft && !atRight && !atTop && !atBottom) return std::nullopt;

    const double k = std::max(2 * e, 50.0);
    const bool topActive = atTop && !top.empty();
    const bool leftActive = atLeft && !left.empty();
    const bool rightActive = atRight && !right.empty();
    const bool bottomActive = atBottom && !bottom.empty();
    const bool nearLeft = p.x < a.minX() + k, nearRight = p.x >= a.maxX() - k;
    const bool nearTop = p.y < a.minY() + k, nearBottom = p.y >= a.maxY() - k;
    if (nearLeft && nearTop && (topActive || leftActive)) return "topLeft";
    if (nearTop && nearRight && (topActive || rightActive)) return "topRight";
    if (nearLeft && nearBottom && (bottomActive || leftActive)) return "bottomLeft";
    if (nearRight && nearBottom && (bottomActive || rightActive)) return "bottomRight";

    if (atTop) {
        if (top.empty()) return std::nullopt;
        return top;
    }
    if (atBottom) {
        if (bottom.empty()) return std::nullopt;
        if (thirds && a.width >= a.height && bottom == "bottom")
            return segmentOf((q.x - a.minX()) / a.width, "firstThird", "firstTwoThirds", "middleThird",
                             "lastTwoThirds", "lastThird");
        return bottom;
    }
    if (atLeft) {
        if (left.empty()) return std::nullopt;
        if (thirds && a.width < a.height && left == "left")
            return segmentOf((q.y - a.minY()) / a.height, "topThird", "topTwoThirds", "middleRow",
                             "bottomTwoThirds", "bottomThird");
        return left;
    }
    if (right.empty()) return std::nullopt;
    return right;
}

}  // namespace snapping
