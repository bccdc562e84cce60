// Title-bar double clicks, right presses on window buttons and resting on the zoom button.
#include <algorithm>
#include <array>
#include <cmath>

#include "snapping/PointerLayouts.h"

namespace snapping {
namespace {

using platform::ElementRole;
}  // namespace

// Picks an action from the element under the pointer and the button pressed. A left press that
// yields no action arms the window for edge dragging instead.
void PointerLayouts::pressProbe(base::Point p, const Layouts& settings, bool right, bool doubleClick,
                                const std::vector<ScreenArea>& areas, std::uint64_t token) {
    drag_.reset();  // a new press disarms the previous drag
    auto probe = hit(p, settings, false);
    if (!probe) return;
    const Hit& h = probe->hit;

    std::string action;
    if (!right) {
        // Points above the window give a negative distance and are ruled out. A double click
        // outside the band leaves the action empty, so it can still arm a drag below.
        const double below = p.y - h.initial.minY();
        if (doubleClick && below >= 0 && below < titleBarBand && probe->element == ElementRole::titleBar)
            action = settings.doubleClick;
    } else if (probe->element == ElementRole::zoomButton) {
        action = settings.green;
    } else if (probe->element == ElementRole::minimizeButton) {
        action = settings.yellow;
    } else if (probe->element == ElementRole::closeButton) {
        action = settings.red;
    } else {
        return;
    }

    if (action == "menu") {
        // The menu is opened from the scheduler and the choice goes back to the snap queue. The
        // captures are copies, because the arguments of this call may be gone by then.
        scheduler_.post([this, h, settings, areas] {
            if (!menu_) return;
            menu_([this, h, settings, areas](const std::string& chosen) {
                snapper_.queue().async([this, chosen, h, settings, areas] { applyGestureAction(chosen, h, settings, areas); });
            });
        });
        return;
    }
    if (!action.empty()) {
        applyGestureAction(action, h, settings, areas);
        return;
    }
    // A right press on a button with no action set ends here, so it never arms a drag.
    if (right || !settings.drag) return;
    drag_ = h;  // armed for edge dragging
    scheduler_.post([this, pid = h.pid, token] {
        // A later gesture may have begun before this task runs; the token keeps a stale press from
        // setting the process of the active drag.
        if (gesture_ == token) activeDragPID_ = pid;
    });
}

void PointerLayouts::applyGestureAction(const std::string& identifier, const Hit& h, const Layouts& settings,
                                        const std::vector<ScreenArea>& areas) {
    // Custom layouts are looked up before the built-in names. A match is sent as `up` with its
    // zone attached; an identifier that is neither does nothing.
    const Zone* zone = settings.zone(identifier);
    auto action = zone ? std::optional(SnapAction::up) : snapActionFrom(identifier);
    if (!action) return;
    snapper_.snap({.action = *action, .pid = h.pid, .zone = zone, .gap = settings.gap, .window = h.window}, areas);
}

void PointerLayouts::scheduleHover(base::Point point) {
    if (hoverBusy_) return;
    // Where the desktop cannot tell window buttons apart, resting on one means nothing.
    if (!needs_.windows.seesWindowButtons()) return;
    // The distance is the sum of both axes, so a move of 3 by 4 counts as 7. Jitter within the
    // limit keeps the old point and leaves the timer as it is.
    if (hoverLast_ && std::abs(point.x - hoverLast_->x) + std::abs(point.y - hoverLast_->y) <= hoverJitter) return;
    hoverLast_ = point;
    hover_.after(scheduler_, hoverRest, [this, point] { hoverFired(point); });
}

void PointerLayouts::hoverFired(base::Point point) {
    // Exact equality works because scheduleHover stores and passes on the same point.
    if (!hoverLast_ || !(*hoverLast_ == point)) return;
    const Layouts settings = layouts_ ? layouts_() : Layouts();
    const auto areas = screenAreas(needs_.screens);
    if (!hasWindowControlNear(point)) return;
    snapper_.queue().async([this, point, settings, areas] {
        auto probe = hit(point, settings, false);
        if (!probe || probe->element != ElementRole::zoomButton) return;
        scheduler_.post([this, point, h = probe->hit, settings, areas] {
            // The pointer may have moved on while the probe ran on the queue, so the point is
            // compared again before the menu opens.
            if (!hoverLast_ || !(*hoverLast_ == point) || hoverBusy_ || !menu_) return;
            // While the menu call runs, scheduleHover returns at once and no second hover is
            // timed.
            hoverBusy_ = true;
            menu_([this, h, settings, areas](const std::string& chosen) {
                snapper_.queue().async([this, chosen, h, settings, areas] { applyGestureAction(chosen, h, settings, areas); });
            });
            hoverBusy_ = false;
        });
    });
}

}  // namespace snapping
