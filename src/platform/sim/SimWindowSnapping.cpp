// What window snapping and the pointer gestures read of the simulated windows.
#include "platform/sim/SimWindows.h"

namespace platform::sim {

// Gives the traits stored for a window if there are any. Otherwise they are the defaults, with the
// role taken from the window's kind when that is a dialog.
std::optional<WindowTraits> SimWindows::traits(WindowId id) const {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return std::nullopt;
    if (auto it = world_.windowTraits.find(id); it != world_.windowTraits.end()) return it->second;
    WindowTraits t;
    if (w->kind == WindowKind::Dialog) t.role = WindowRole::dialog;
    return t;
}

std::optional<WindowElement> SimWindows::elementAt(base::Point p) const {
    std::lock_guard lock(mutex_);
    auto inside = [](const base::Rect& r, base::Point q) {
        // All four edges count as inside, so a point on an edge two windows share goes to the one
        // further forward.
        return q.x >= r.minX() && q.x <= r.maxX() && q.y >= r.minY() && q.y <= r.maxY();
    };
    for (const auto& w : world_.windows) {  // front to back
        if (w.minimized || !w.onCurrentDesktop || !inside(w.frame, p)) continue;
        // Later elements lie above earlier ones, so the search runs backwards and the topmost hit
        // wins.
        for (auto it = world_.elements.rbegin(); it != world_.elements.rend(); ++it) {
            if (it->window != w.id) continue;
            // Element frames are relative to the window: one at (10, 5) in a window at (100, 50)
            // starts at (110, 55).
            base::Rect r{w.frame.x + it->frame.x, w.frame.y + it->frame.y, it->frame.width, it->frame.height};
            if (inside(r, p)) return WindowElement{w.id, w.pid, it->role};
        }
        // A point in the window but on none of its elements counts as title bar, and windows
        // behind are not tried.
        return WindowElement{w.id, w.pid, ElementRole::titleBar};
    }
    return std::nullopt;
}

std::optional<bool> SimWindows::enhancedInterface(Pid pid) const {
    std::lock_guard lock(mutex_);
    if (auto it = world_.enhancedInterface.find(pid); it != world_.enhancedInterface.end()) return it->second;
    return std::nullopt;
}

void SimWindows::setEnhancedInterface(Pid pid, bool on) {
    std::lock_guard lock(mutex_);
    // Applications without an entry have no such setting, and indexing the map below would create
    // one.
    if (!world_.enhancedInterface.count(pid)) return;
    world_.enhancedInterface[pid] = on;
    world_.enhancedWrites.emplace_back(pid, on);
}

}  // namespace platform::sim
