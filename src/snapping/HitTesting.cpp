// Which window lies under the pointer, and which window an edge drag is really moving.
#include <algorithm>
#include <array>

#include "snapping/PointerLayouts.h"
#include "snapping/WindowMotion.h"

namespace snapping {
namespace {

// Attached dialogs move with their parent, and popups close on their own.
bool nonInteractive(platform::WindowRole role) {
    return role == platform::WindowRole::attachedDialog || role == platform::WindowRole::popup;
}

}  // namespace

std::optional<HitResult> PointerLayouts::hit(base::Point point, const Layouts& settings, bool resize) const {
    auto element = needs_.windows.elementAt(point);
    if (!element || element->window == 0) return std::nullopt;
    if (element->pid == needs_.apps.currentProcess()) return std::nullopt;
    std::optional<std::string> bundle;
    if (auto app = needs_.apps.app(element->pid); app && !app->bundleId.empty()) bundle = app->bundleId;
    if (bundle && settings.excludes(*bundle)) return std::nullopt;

    auto traits = needs_.windows.traits(element->window);
    auto frame = needs_.windows.frame(element->window);
    if (!traits || !frame) return std::nullopt;
    if (traits->fullScreen || nonInteractive(traits->role)) return std::nullopt;
    if (!containsInclusive(*frame, point)) return std::nullopt;

    HitResult r;
    r.hit = Hit{element->window, element->pid, bundle, *frame, point, resize, false};
    r.element = element->role;
    return r;
}

std::optional<Hit> PointerLayouts::resolveDraggedHit(base::Point point, const Layouts& settings) {
    if (!drag_) return std::nullopt;
    if (drag_->adoptedTabTear) return drag_;
    if (auto current = snapper_.frame(drag_->window); current && isWindowMove(drag_->initial, *current, drag_->origin))
        return drag_;
    // The pressed window stays put: a tab torn out into a new window of the same
    // application, just under the pointer, is what the user drags now.
    if (auto probe = hit(point, settings, false);
        probe && probe->hit.pid == drag_->pid && probe->hit.window != drag_->window &&
        point.y - probe->hit.initial.minY() < 56) {
        probe->hit.adoptedTabTear = true;
        drag_ = probe->hit;
        return drag_;
    }
    return drag_;
}

bool PointerLayouts::hasWindowControlNear(base::Point point) const {
    const platform::Pid self = needs_.apps.currentProcess();
    std::vector<base::Rect> bounds;
    for (const auto& w : needs_.windows.list())
        if (w.pid != self && !w.minimized && w.onCurrentDesktop && w.kind != platform::WindowKind::Other)
            bounds.push_back(w.frame);
    return isNearTopLeftWindowControls(point, bounds);
}

}  // namespace snapping
