/*
 * Classifies window frames and pointer positions with fixed tolerances, keeping no state.
 */
#include "snapping/WindowMotion.h"

#include <algorithm>
#include <cmath>

namespace snapping {

bool isWindowMove(const base::Rect& i, const base::Rect& c, base::Point p) {
    const double dx = std::abs(c.minX() - i.minX()), dy = std::abs(c.minY() - i.minY());
    if (dx <= 2 && dy <= 2) return false;
    const bool nearLeft = i.minX() - 8 <= p.x && p.x <= i.minX() + 8;
    const bool nearTop = i.minY() - 8 <= p.y && p.y <= i.minY() + 8;
    // A resize from the left edge holds the right one: x 100, width 400 becoming x 150, width 350
    // still ends at 500, so a grab near x = 100 is no move.
    if (dx > 2 && nearLeft && std::abs(c.maxX() - i.maxX()) <= 2 && std::abs(c.width - i.width) > 2) return false;
    if (dy > 2 && nearTop && std::abs(c.maxY() - i.maxY()) <= 2 && std::abs(c.height - i.height) > 2) return false;
    return true;
}

bool isNearTopLeftWindowControls(base::Point p, const std::vector<base::Rect>& bounds) {
    for (const auto& r : bounds) {
        if (!(r.width > 0 && r.height > 0)) continue;
        // Windows smaller than the box shrink it to their own size.
        const double w = std::min(r.width, 110.0), h = std::min(r.height, 50.0);
        if (p.x >= r.minX() && p.x <= r.minX() + w && p.y >= r.minY() && p.y <= r.minY() + h) return true;
    }
    return false;
}

}  // namespace snapping
