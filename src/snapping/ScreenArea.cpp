/*
 * Builds the display list from the platform, finds the display a point belongs to and numbers
 * displays by position. The list is passed into each call and nothing is kept between calls. Point
 * lookup follows the given list order, while numbering sorts its own copy, so the caller's list
 * stays as it was.
 */
#include "snapping/ScreenArea.h"

#include <algorithm>
#include <cmath>

namespace snapping {

std::vector<ScreenArea> ScreenArea::ordered(std::vector<ScreenArea> areas) {
    // Stable, so displays with the same top-left corner keep their given order.
    std::stable_sort(areas.begin(), areas.end(), [](const ScreenArea& a, const ScreenArea& b) {
        if (a.frame.minX() != b.frame.minX()) return a.frame.minX() < b.frame.minX();
        return a.frame.minY() < b.frame.minY();
    });
    return areas;
}

std::optional<std::pair<ScreenArea, base::Point>> ScreenArea::containing(base::Point p,
                                                                          const std::vector<ScreenArea>& areas,
                                                                          double tolerance) {
    // On a shared border the display earlier in the list wins.
    for (const auto& a : areas)
        if (containsInclusive(a.frame, p)) return std::pair{a, p};
    if (!(tolerance > 0)) return std::nullopt;
    auto axisDistance = [](double v, double lo, double hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0); };
    const ScreenArea* best = nullptr;
    double bestD2 = 0;
    for (const auto& a : areas) {
        double dx = axisDistance(p.x, a.frame.minX(), a.frame.maxX());
        double dy = axisDistance(p.y, a.frame.minY(), a.frame.maxY());
        double d2 = dx * dx + dy * dy;
        // Squared distances avoid a root: 3 across and 4 down gives 25, just within a tolerance of
        // 5. On a tie the earlier display stays.
        if (d2 <= tolerance * tolerance && (!best || d2 < bestD2)) {
            best = &a;
            bestD2 = d2;
        }
    }
    if (!best) return std::nullopt;
    base::Point clamped{std::clamp(p.x, best->frame.minX(), best->frame.maxX()),
                        std::clamp(p.y, best->frame.minY(), best->frame.maxY())};
    return std::pair{*best, clamped};
}

std::optional<int> ScreenArea::displayIndex(const ScreenArea& area, const std::vector<ScreenArea>& areas) {
    auto sorted = ordered(areas);
    // Equal areas all get the number of the first.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (sorted[i] == area) return static_cast<int>(i) + 1;
    return std::nullopt;
}

std::vector<ScreenArea> screenAreas(const platform::Screens& screens) {
    std::vector<ScreenArea> out;
    for (const auto& s : screens.screens()) out.push_back({s.frame, s.visibleFrame});
    return out;
}

}  // namespace snapping
