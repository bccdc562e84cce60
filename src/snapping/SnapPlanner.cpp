/*
 * Works out where a window should go and returns a frame, without moving anything or keeping
 * state; what is remembered about the window comes in with the input. The plan first fixes the
 * window's source display and the display to work on, then tries a custom layout, the step of a
 * repeated action, a grid tile and finally the actions that depend on the window's present or
 * original frame. Earlier stages return at once, so their order decides which rule wins. An empty
 * result means that nothing can be planned.
 */
#include "snapping/SnapPlanner.h"

#include <algorithm>
#include <cmath>

#include "snapping/Layouts.h"
#include "snapping/TileGrid.h"

namespace snapping {
namespace {

// Tolerances, in points (strict).
constexpr double screenTolerance = 4;
constexpr double lastSnapTolerance = 24;
constexpr double priorTolerance = 4;
constexpr double tileTolerance = 6;

base::Rect inset(const base::Rect& r, double by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// Size at most the visible frame's, centred in it.
base::Rect centred(base::Size size, const base::Rect& v) {
    double w = std::min(size.width, v.width), h = std::min(size.height, v.height);
    return {roundPoint(v.midX() - w / 2), roundPoint(v.midY() - h / 2), w, h};
}

// On a tie the first display wins, since only a strictly larger area replaces the best. When
// nothing overlaps the result is index 0, so callers must check the area, or the overlap itself,
// before relying on it.
std::size_t largestOverlap(const std::vector<ScreenArea>& screens, const base::Rect& r, double* area) {
    std::size_t best = 0;
    double bestArea = -1;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        double a = screens[i].frame.intersected(r).area();
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    if (area) *area = bestArea;
    return best;
}

std::size_t sourceDisplay(const std::vector<ScreenArea>& screens, const base::Rect& current) {
    double area = 0;
    std::size_t best = largestOverlap(screens, current, &area);
    if (area > 0 || screens.size() == 1) return best;
    // Off every display: the one nearest the window's centre.
    auto axis = [](double v, double lo, double hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0); };
    double cx = current.midX(), cy = current.midY();
    double bestD2 = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& f = screens[i].frame;
        // An axis adds nothing while the centre lies within the display's span. For a display
        // spanning 0 to 1440 by 0 to 900 and a centre at (1500, 980), dx is 60 and dy is 80, so d2
        // is 10000. Squared distances suffice because they are only compared.
        double dx = axis(cx, f.minX(), f.maxX()), dy = axis(cy, f.minY(), f.maxY());
        double d2 = dx * dx + dy * dy;
        if (i == 0 || d2 < bestD2) {
            best = i;
            bestD2 = d2;
        }
    }
    return best;
}

// Either frame counts as a match, because a window may settle on a frame other than the planned
// one.
bool matchesRecord(const base::Rect& current, const base::Rect& settled, const base::Rect& target, double t) {
    return within(current, settled, t) || within(current, target, t);
}

}  // namespace

// Each sequence starts with the action itself and wraps, so repeating left goes from half to two
// thirds to one third and back to half. An empty sequence means that the action does not cycle.
// The lists are static because references to them are returned.
const std::vector<SnapAction>& SnapPlanner::cycleSequence(SnapAction a) {
    using A = SnapAction;
    static const std::vector<SnapAction> none;
    static const std::vector<SnapAction> left{A::left, A::firstTwoThirds, A::firstThird};
    static const std::vector<SnapAction> right{A::right, A::lastTwoThirds, A::lastThird};
    static const std::vector<SnapAction> top{A::top, A::topTwoThirds, A::topThird};
    static const std::vector<SnapAction> bottom{A::bottom, A::bottomTwoThirds, A::bottomThird};
    static const std::vector<SnapAction> firstThird{A::firstThird, A::firstTwoThirds};
    static const std::vector<SnapAction> lastThird{A::lastThird, A::lastTwoThirds};
    switch (a) {
        case A::left: return left;
        case A::right: return right;
        case A::top: return top;
        case A::bottom: return bottom;
        case A::firstThird: return firstThird;
        case A::lastThird: return lastThird;
        default: return none;
    }
}

std::optional<SnapPlan> SnapPlanner::plan(const PlanInput& input) {
    // Names bind by position, so they must follow the field order of PlanInput. Swapping
    // targetScreen and original there would still compile, as both have the same type, and
    // exchange their meaning here.
    const auto& [action, current, unordered, prior, zone, gap, targetScreen, original, cycleRepeated, lastSnap] =
        input;
    if (unordered.empty()) return std::nullopt;
    // Every display index below refers to this ordered list, including a layout's display number
    // and the steps to the previous or next display.
    const auto screens = ScreenArea::ordered(unordered);
    const std::size_t source = sourceDisplay(screens, current);

    std::size_t working = source;
    if (targetScreen) {
        // The frame must be exactly equal; when no display has it, planning stays on the window's
        // own display.
        for (std::size_t i = 0; i < screens.size(); ++i)
            if (screens[i].frame == *targetScreen) {
                working = i;
                break;
            }
    }

    auto finish = [&](base::Rect target, std::size_t display, bool maximize, std::optional<SnapAction> recorded) {
        SnapPlan p;
        p.target = target;
        p.screen = screens[display].frame;
        p.visible = screens[display].visible;
        p.maximize = maximize;
        p.action = recorded;
        // Compared with the source display rather than the working one, so a snap sent elsewhere
        // by targetScreen or by a layout also counts as crossing.
        p.crossesScreen = !(screens[display].frame == screens[source].frame);
        return p;
    };

    if (zone) {
        // Display numbers start at 1, and anything lower leaves the working display as it is. A
        // layout for display 3 with two displays connected gives no plan.
        if (zone->display >= 1) {
            if (screens.size() < static_cast<std::size_t>(zone->display)) return std::nullopt;
            working = static_cast<std::size_t>(zone->display) - 1;
        }
        const auto& v = screens[working].visible;
        base::Rect placed = zone->target.frame(v);
        // The inset is at most a quarter of the shorter side, so at least half of each side
        // remains. A 200 by 40 frame with a gap of 16 is inset by 10 and becomes 180 by 20. A
        // negative gap counts as 0.
        double by = std::min(0.25 * std::min(placed.width, placed.height), static_cast<double>(std::max(gap, 0)));
        return finish(inset(placed, by), working, false, std::nullopt);
    }

    const ScreenArea& work = screens[working];
    SnapAction a = action;

    if (cycleRepeated) {
        const auto& sequence = cycleSequence(a);
        if (!sequence.empty()) {
            auto after = [&](std::size_t i) { return sequence[(i + 1) % sequence.size()]; };
            bool fromRecord = false;
            // The record is tried before the geometry, and only if the window is still near where
            // that snap left it on this display. With firstTwoThirds recorded, pressing left again
            // gives firstThird.
            if (lastSnap && lastSnap->action && within(lastSnap->screen, work.frame, screenTolerance) &&
                matchesRecord(current, lastSnap->settled, lastSnap->target, lastSnapTolerance)) {
                auto it = std::find(sequence.begin(), sequence.end(), *lastSnap->action);
                if (it != sequence.end()) {
                    a = after(static_cast<std::size_t>(it - sequence.begin()));
                    fromRecord = true;
                }
            }
            // Without a usable record, a window already lying on a tile of the sequence advances
            // from that tile. If none matches, the requested action is used unchanged.
            if (!fromRecord) {
                for (std::size_t i = 0; i < sequence.size(); ++i) {
                    auto tile = TileGrid::tileRect(sequence[i], work.visible, gap);
                    if (tile && within(current, *tile, tileTolerance)) {
                        a = after(i);
                        break;
                    }
                }
            }
        }
    }

    // Actions with a grid frame end here, including one chosen by cycling; the switch below
    // handles the rest.
    if (auto tile = TileGrid::tileRect(a, work.visible, gap)) return finish(*tile, working, a == SnapAction::up, a);

    auto maximizedHere = [&] {
        if (TileGrid::isMaximized(current, work.visible, gap)) return true;
        return prior && within(prior->screen, work.frame, screenTolerance) &&
               matchesRecord(current, prior->settled, prior->target, priorTolerance);
    };

    switch (a) {
        case SnapAction::restore: {
            if (!original) return std::nullopt;
            const base::Rect r = *original;
            // Home is chosen by the original frame, not the current one, so restoring can bring a
            // window back to another display.
            const std::size_t home = largestOverlap(screens, r, nullptr);
            const base::Rect& v = screens[home].visible;
            if (r.intersected(v).area() > 0) {
                double w = std::min(r.width, v.width), h = std::min(r.height, v.height);
                // Width is already limited to the visible frame, so both edges fit. With a visible
                // span of 0 to 1440, a 400-wide window at 1200 moves to 1040.
                double x = std::min(v.maxX() - w, std::max(r.minX(), v.minX()));
                double y = std::min(v.maxY() - h, std::max(r.minY(), v.minY()));
                return finish({x, y, w, h}, home, false, SnapAction::restore);
            }
            return finish(centred(r.size(), work.visible), working, false, SnapAction::restore);
        }
        case SnapAction::previous:
        case SnapAction::next: {
            if (screens.size() < 2) return std::nullopt;
            const std::size_t count = screens.size();
            // Adding count before subtracting keeps the unsigned index from wrapping below zero:
            // from display 0 of 3, previous gives (0 + 3 - 1) % 3 = 2.
            const std::size_t to = a == SnapAction::next ? (working + 1) % count : (working + count - 1) % count;
            const ScreenArea& dest = screens[to];
            // Tested before the tiles and the proportional move, so a maximized window fills the
            // new display instead of keeping its old size.
            if (maximizedHere()) return finish(*TileGrid::tileRect(SnapAction::up, dest.visible, gap), to, true, SnapAction::up);
            if (lastSnap && lastSnap->action && within(lastSnap->screen, work.frame, screenTolerance) &&
                matchesRecord(current, lastSnap->settled, lastSnap->target, lastSnapTolerance)) {
                const auto& tiles = TileGrid::matchableTiles();
                if (std::find(tiles.begin(), tiles.end(), *lastSnap->action) != tiles.end())
                    return finish(*TileGrid::tileRect(*lastSnap->action, dest.visible, gap), to, false, *lastSnap->action);
            }
            for (SnapAction t : TileGrid::matchableTiles()) {
                auto tile = TileGrid::tileRect(t, work.visible, gap);
                if (tile && within(current, *tile, tileTolerance))
                    return finish(*TileGrid::tileRect(t, dest.visible, gap), to, false, t);
            }
            // Proportional: keep the window's relative place within the visible frame.
            const base::Rect& w = work.visible;
            const base::Rect& nv = dest.visible;
            double width = std::min(current.width, nv.width), height = std::min(current.height, nv.height);
            // The fraction is the share of free space left of the window. At x 300, 400 wide in a
            // visible frame 1000 wide starting at 0, it is 300 / 600 = 0.5. A window that leaves
            // no free space is centred, and the divisor is held to at least 1.
            double fx = current.width < w.width ? (current.x - w.x) / std::max(w.width - current.width, 1.0) : 0.5;
            double fy = current.height < w.height ? (current.y - w.y) / std::max(w.height - current.height, 1.0) : 0.5;
            // A window hanging over the visible edge gives a fraction outside 0 to 1; clamping
            // sets it flush with that edge on the new display.
            fx = std::clamp(fx, 0.0, 1.0);
            fy = std::clamp(fy, 0.0, 1.0);
            base::Rect target{roundPoint(nv.x + fx * (nv.width - width)), roundPoint(nv.y + fy * (nv.height - height)),
                              width, height};
            return finish(target, to, false, a);
        }
        case SnapAction::down: {
            // The first press maximizes on the working display and a press on an already maximized
            // window moves on to the next. With one display the index wraps to itself, so the
            // window stays maximized there.
            std::size_t to = maximizedHere() ? (working + 1) % screens.size() : working;
            return finish(*TileGrid::tileRect(SnapAction::up, screens[to].visible, gap), to, true, SnapAction::up);
        }
        case SnapAction::center:
            return finish(centred(current.size(), work.visible), working, false, SnapAction::center);
        default:
            return std::nullopt;
    }
}

}  // namespace snapping
