// Edge dragging: a press arms the window, drag samples become a preview of the frame a
// drop would give, the release snaps, and a snapped window dragged away gets its old size.
#include "snapping/PointerLayouts.h"
#include "snapping/DropAreas.h"
#include "snapping/SnapPlanner.h"
#include "snapping/WindowMotion.h"

namespace snapping {

// Handles the waiting sample in three stages: the hit test runs here, the window queries and
// planning run on the snapper's queue, and the result comes back through the scheduler to be shown
// or hidden.
void PointerLayouts::drainDragPreview() {
    if (!pendingDrag_) return;
    PendingDrag sample = std::move(*pendingDrag_);
    pendingDrag_.reset();
    // The token ties a sample to its gesture, so one left over from an earlier drag is dropped
    // without touching the overlay.
    if (sample.token != gesture_) return;

    auto under = ScreenArea::containing(sample.point, sample.areas, 1);
    if (!under) {
        hideOverlay();
        return;
    }
    const auto& [area, clamped] = *under;
    auto id = DropAreas(sample.settings).actionAt(clamped, area.frame, area.visible, ScreenArea::displayIndex(area, sample.areas));
    if (!id || id->empty()) {
        hideOverlay();
        return;
    }
    // Stays true until the posted callback clears it, covering both the queued work and the way
    // back. The early returns above never set it.
    dragBusy_ = true;
    snapper_.queue().async([this, clamped = clamped, sample = std::move(sample), id = *id, frame = area.frame] {
        auto target = previewTarget(clamped, sample, id, frame);
        scheduler_.post([this, target, token = sample.token, color = sample.settings.color] {
            dragBusy_ = false;
            // If sample B arrives while A is being worked out, A's target is thrown away unseen
            // and B is evaluated instead.
            if (pendingDrag_) {
                drainDragPreview();  // a newer sample replaces this result
                return;
            }
            // Checked again because the gesture may have changed while the target was computed; a
            // late result must not alter the overlay of the next drag.
            if (token != gesture_) return;
            if (target)
                highlight(target->first, color, target->second);
            else
                hideOverlay();
        });
    });
}

// Works out the frame a drop would give, paired with the dragged window's id. Every step that
// fails returns nothing, which the caller turns into a hidden overlay.
std::optional<std::pair<base::Rect, platform::WindowId>> PointerLayouts::previewTarget(base::Point clamped,
                                                                                       const PendingDrag& sample,
                                                                                       const std::string& id,
                                                                                       const base::Rect& areaFrame) {
    auto dragged = resolveDraggedHit(clamped, sample.settings);
    if (!dragged) return std::nullopt;
    auto current = snapper_.frame(dragged->window);
    if (!current) return std::nullopt;
    // A window being resized, or not moved yet, gets no preview.
    if (!dragged->adoptedTabTear && !isWindowMove(dragged->initial, *current, dragged->origin)) return std::nullopt;
    auto prior = snapper_.priorMemory(dragged->window);
    const Zone* zone = sample.settings.zone(id);
    // A custom zone's id is not looked up as an action name: the planner gets SnapAction::up along
    // with the zone itself. Any other id has to name an action, or there is no preview.
    auto action = zone ? std::optional(SnapAction::up) : snapActionFrom(id);
    if (!action) return std::nullopt;
    auto plan = SnapPlanner::plan({.action = *action,
                               .current = *current,
                               .screens = sample.areas,
                               .prior = prior,
                               .zone = zone,
                               .gap = sample.settings.gap,
                               .targetScreen = areaFrame});
    if (!plan) return std::nullopt;
    return std::pair{plan->target, dragged->window};
}

// Repeats the preview's hit test on the release point. A hit leads to releaseSnap; a point outside
// the areas, or one with no action, leads to dragAway.
void PointerLayouts::release(base::Point p, const Layouts& settings, const std::vector<ScreenArea>& areas) {
    auto under = ScreenArea::containing(p, areas, 1);
    if (under) {
        const auto& [area, clamped] = *under;
        auto id = DropAreas(settings).actionAt(clamped, area.frame, area.visible, ScreenArea::displayIndex(area, areas));
        if (id && !id->empty()) {
            // Settings and areas are captured by copy, since the caller's references may be gone
            // when the queue runs this.
            snapper_.queue().async([this, clamped = clamped, settings, id = *id, areas, frame = area.frame] {
                releaseSnap(clamped, settings, id, areas, frame);
            });
            return;
        }
    }
    snapper_.queue().async([this, p, areas] { dragAway(p, areas); });
}

// Resolves the window and applies the same move test as previewTarget, so a resize that ends at an
// edge does not snap. The frame from the start of the drag goes along as the original.
void PointerLayouts::releaseSnap(base::Point clamped, const Layouts& settings, const std::string& id,
                                 const std::vector<ScreenArea>& areas, const base::Rect& areaFrame) {
    auto dragged = resolveDraggedHit(clamped, settings);
    auto current = dragged ? snapper_.frame(dragged->window) : std::nullopt;
    if (dragged && current && (dragged->adoptedTabTear || isWindowMove(dragged->initial, *current, dragged->origin))) {
        const Zone* zone = settings.zone(id);
        auto action = zone ? std::optional(SnapAction::up) : snapActionFrom(id);
        // An id that is neither a zone nor a known action leaves the window where it was dropped.
        if (action)
            snapper_.snap({.action = *action,
                           .pid = dragged->pid,
                           .zone = zone,
                           .gap = settings.gap,
                           .window = dragged->window,
                           .targetScreen = areaFrame,
                           .original = dragged->initial},
                          areas);
    }
    // Cleared whether or not a snap took place, and only after the work above, so that the
    // finished drag does not linger.
    drag_.reset();
}

void PointerLayouts::dragAway(base::Point cursor, const std::vector<ScreenArea>& areas) {
    // A drag adopted from a torn-off tab skips the size restoring and is only cleared.
    if (drag_ && !drag_->adoptedTabTear) {
        // A window whose frame cannot be read is left alone. Otherwise the snapper gets the
        // starting and current frames, the press point and the cursor to decide by.
        if (auto current = snapper_.frame(drag_->window))
            snapper_.unsnapIfNeeded(drag_->window, drag_->pid, drag_->initial, *current, drag_->origin, cursor,
                                    areas);
    }
    drag_.reset();
}

}  // namespace snapping
