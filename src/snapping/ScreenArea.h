#pragma once
// A display as snapping sees it: its frame and its visible frame (the work area), in the
// global top-left coordinates that window frames use.
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "base/Geometry.h"
#include "platform/Screens.h"

namespace snapping {

struct ScreenArea {
    base::Rect frame;
    base::Rect visible;

    // The displays in display order: left to right, and of displays stacked above each
    // other the upper first. Display numbers count from 1 in this order.
    static std::vector<ScreenArea> ordered(std::vector<ScreenArea> areas);

    // The area under `point` (borders included) with the point itself; else the nearest
    // area within `edgeTolerance` with the point pulled into it; else none.
    static std::optional<std::pair<ScreenArea, base::Point>> containing(base::Point point,
                                                                         const std::vector<ScreenArea>& areas,
                                                                         double edgeTolerance);

    // The 1-based position of `area` in display order among `areas`; none when absent.
    static std::optional<int> displayIndex(const ScreenArea& area, const std::vector<ScreenArea>& areas);

    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// Every display, in the platform's list order (the primary first).
std::vector<ScreenArea> screenAreas(const platform::Screens& screens);

// Rounds to the nearest point, halves away from zero.
inline double roundPoint(double v) { return std::round(v); }

// Each of x, y, width and height of `a` differs from `b` by less than `tolerance`.
inline bool within(const base::Rect& a, const base::Rect& b, double tolerance) {
    return std::abs(a.x - b.x) < tolerance && std::abs(a.y - b.y) < tolerance &&
           std::abs(a.width - b.width) < tolerance && std::abs(a.height - b.height) < tolerance;
}

// Contains with all four edges counted inside.
inline bool containsInclusive(const base::Rect& r, base::Point p) {
    return p.x >= r.minX() && p.x <= r.maxX() && p.y >= r.minY() && p.y <= r.maxY();
}

}  // namespace snapping
