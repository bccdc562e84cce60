/*
 * Answers window queries and carries out window changes on the shared in-memory world, each under
 * one lock. Changes are made in place and show in the next read. The order of the world's window
 * list carries meaning: the front window comes first, which decides what is focused and what a
 * raise moves. Queries return copies, so callers hold nothing that a later change could move.
 */
#include "platform/sim/SimWindows.h"

#include <algorithm>

namespace platform::sim {

std::vector<WindowInfo> SimWindows::list() const {
    std::lock_guard lock(mutex_);
    return world_.windows;
}

std::vector<WindowInfo> SimWindows::windowsOf(Pid pid) const {
    std::lock_guard lock(mutex_);
    std::vector<WindowInfo> out;
    for (auto& w : world_.windows)
        if (w.pid == pid) out.push_back(w);
    return out;
}

std::optional<std::vector<WindowInfo>> SimWindows::readWindows(Pid pid, double) const {
    std::lock_guard lock(mutex_);
    // No value means the application did not answer, which differs from an empty list for one
    // without windows. The time-out is not waited for.
    if (std::ranges::find(world_.unresponsive, pid) != world_.unresponsive.end()) return std::nullopt;
    // windowsOf takes the same lock again, which works only because the mutex is recursive.
    return windowsOf(pid);
}

std::optional<WindowInfo> SimWindows::window(WindowId id) const {
    std::lock_guard lock(mutex_);
    if (auto* w = world_.findWindow(id)) return *w;
    return std::nullopt;
}

std::optional<WindowId> SimWindows::focusedWindow(Pid pid) const {
    std::lock_guard lock(mutex_);
    // The list runs front to back, so the first match is the application's frontmost window that
    // can be seen.
    for (auto& w : world_.windows)
        if (w.pid == pid && !w.minimized && w.onCurrentDesktop) return w.id;
    return std::nullopt;
}

std::optional<base::Rect> SimWindows::frame(WindowId id) const {
    std::lock_guard lock(mutex_);
    if (auto* w = world_.findWindow(id)) return w->frame;
    return std::nullopt;
}

bool SimWindows::setPosition(WindowId id, base::Point origin) {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return false;
    w->frame.x = origin.x;
    w->frame.y = origin.y;
    return true;
}

// Resizes within the limits set for the window. It returns true even when the limits changed the
// request, so a caller learns the size reached by reading the frame.
bool SimWindows::setSize(WindowId id, base::Size size) {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return false;
    for (auto& limit : world_.sizeLimits) {
        if (limit.id != id) continue;
        // Zero means no limit in that direction. A request of 300x900 with minimum 400x0 and
        // maximum 0x800 becomes 400x800. The maximum comes last, so it wins over a larger minimum.
        if (limit.min.width > 0) size.width = std::max(size.width, limit.min.width);
        if (limit.min.height > 0) size.height = std::max(size.height, limit.min.height);
        if (limit.max.width > 0) size.width = std::min(size.width, limit.max.width);
        if (limit.max.height > 0) size.height = std::min(size.height, limit.max.height);
    }
    w->frame.width = size.width;
    w->frame.height = size.height;
    return true;
}

bool SimWindows::focus(WindowId id) {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return false;
    if (!w->onCurrentDesktop) {
        world_.currentDesktop = w->desktop;
        // Switching desktops changes which windows are visible, so the flag is worked out again
        // for each; desktop -1 means on all desktops.
        for (auto& other : world_.windows)
            other.onCurrentDesktop = other.desktop == -1 || other.desktop == world_.currentDesktop;
    }
    w->minimized = false;
    // Copied before the raise, which reorders the list and leaves w pointing at whatever window
    // now sits in that slot.
    Pid pid = w->pid;
    world_.raise(id);
    world_.front = pid;
    if (auto* a = world_.findApp(pid)) a->hidden = false;
    return true;
}

bool SimWindows::minimize(WindowId id) {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return false;
    w->minimized = true;
    return true;
}

bool SimWindows::unminimize(WindowId id) {
    std::lock_guard lock(mutex_);
    auto* w = world_.findWindow(id);
    if (!w) return false;
    w->minimized = false;
    return true;
}

bool SimWindows::close(WindowId id) {
    std::lock_guard lock(mutex_);
    // Only the list entry goes; traits, elements and size limits stored under the id stay in the
    // world.
    return std::erase_if(world_.windows, [id](const WindowInfo& w) { return w.id == id; }) > 0;
}

}  // namespace platform::sim
