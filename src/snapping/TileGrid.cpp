/*
 * Turns a snap action into a rectangle in two steps: a table gives the cells the action covers on
 * each axis, then one function places those cells along an axis with the gap around and between
 * them. Columns and rows go through the same arithmetic, so a tile is two independent spans. The
 * test for a maximized frame works from its own inset and does not use the table. No state is kept
 * between calls.
 */
#include "snapping/TileGrid.h"

#include <algorithm>
#include <cmath>

namespace snapping {
namespace {

// One axis of a tile: of n equal cells it covers i up to, but not including, j. So {3, 1, 3} is
// the last two of three.
struct Cells {
    int n, i, j;
};
struct TileCells {
    Cells columns, rows;
};

std::optional<TileCells> cellsOf(SnapAction a) {
    using A = SnapAction;
    switch (a) {
        case A::left: return TileCells{{2, 0, 1}, {1, 0, 1}};
        case A::right: return TileCells{{2, 1, 2}, {1, 0, 1}};
        case A::up: return TileCells{{1, 0, 1}, {1, 0, 1}};
        case A::top: return TileCells{{1, 0, 1}, {2, 0, 1}};
        case A::bottom: return TileCells{{1, 0, 1}, {2, 1, 2}};
        case A::topLeft: return TileCells{{2, 0, 1}, {2, 0, 1}};
        case A::topRight: return TileCells{{2, 1, 2}, {2, 0, 1}};
        case A::bottomLeft: return TileCells{{2, 0, 1}, {2, 1, 2}};
        case A::bottomRight: return TileCells{{2, 1, 2}, {2, 1, 2}};
        case A::firstThird: return TileCells{{3, 0, 1}, {1, 0, 1}};
        case A::middleThird: return TileCells{{3, 1, 2}, {1, 0, 1}};
        case A::lastThird: return TileCells{{3, 2, 3}, {1, 0, 1}};
        case A::firstTwoThirds: return TileCells{{3, 0, 2}, {1, 0, 1}};
        case A::lastTwoThirds: return TileCells{{3, 1, 3}, {1, 0, 1}};
        case A::topThird: return TileCells{{1, 0, 1}, {3, 0, 1}};
        case A::middleRow: return TileCells{{1, 0, 1}, {3, 1, 2}};
        case A::bottomThird: return TileCells{{1, 0, 1}, {3, 2, 3}};
        case A::topTwoThirds: return TileCells{{1, 0, 1}, {3, 0, 2}};
        case A::bottomTwoThirds: return TileCells{{1, 0, 1}, {3, 1, 3}};
        default: return std::nullopt;
    }
}

// Start and end of cells [i, j) along one axis of length d starting at m.
std::pair<double, double> span(double m, double d, Cells c, int gap) {
    // The gap never takes more than half of the space.
    double bound = std::floor(d / (2.0 * (c.n + 1)));
    // A length of 1000 with n = 2 gives a bound of floor(1000 / 6) = 166, so three gaps take at
    // most 498. Negative gaps and negative lengths both give 0.
    double g = bound < 0 ? 0 : std::min<double>(std::max(gap, 0), bound);
    double s = (d - (c.n + 1) * g) / c.n;
    // Neighbouring tiles pass the same product to roundPoint, so they stay exactly one gap apart.
    // With d = 1000, n = 3 and a gap of 10, s is 320: the first cell ends at 330 and the second
    // starts at 340.
    double start = m + g + roundPoint(c.i * s) + c.i * g;
    double end = m + g + roundPoint(c.j * s) + (c.j - 1) * g;
    return {start, end};
}

}  // namespace

const std::array<SnapAction, 18>& TileGrid::matchableTiles() {
    using A = SnapAction;
    static constexpr std::array<SnapAction, 18> tiles{
        A::left,       A::right,       A::top,           A::bottom,        A::topLeft,  A::topRight,
        A::bottomLeft, A::bottomRight, A::firstThird,    A::middleThird,   A::lastThird, A::firstTwoThirds,
        A::lastTwoThirds, A::topThird, A::middleRow,     A::bottomThird,   A::topTwoThirds, A::bottomTwoThirds};
    return tiles;
}

std::optional<base::Rect> TileGrid::tileRect(SnapAction action, const base::Rect& v, int gap) {
    auto cells = cellsOf(action);
    if (!cells) return std::nullopt;
    auto [x0, x1] = span(v.x, v.width, cells->columns, gap);
    auto [y0, y1] = span(v.y, v.height, cells->rows, gap);
    return base::Rect{x0, y0, x1 - x0, y1 - y0};
}

bool TileGrid::isMaximized(const base::Rect& f, const base::Rect& v, int gap) {
    // Capped at a quarter of the shorter side, so the expected frame keeps at least half of each
    // side.
    double inset = std::min(0.25 * std::min(v.width, v.height), static_cast<double>(std::max(gap, 0)));
    base::Rect m{v.x + inset, v.y + inset, v.width - 2 * inset, v.height - 2 * inset};
    // In a 1440 by 900 frame at the origin with a gap of 10, the expected width is 1420, so widths
    // from 1384 to 1444 pass.
    return std::abs(f.x - m.x) <= 24 && std::abs(f.y - m.y) <= 24 && f.width >= m.width - 36 &&
           f.width <= m.width + 24 && f.height >= m.height - 36 && f.height <= m.height + 24;
}

}  // namespace snapping
