// What window snapping reads of X11 windows: their kind and state, the frame once the
// window manager has applied a move, and the window under a point.
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/linux/X11Windows.h"

namespace platform::linux_desktop {

std::optional<WindowTraits> X11Windows::traits(WindowId id) const {
    auto w = static_cast<xcb_window_t>(id);
    auto* e = x_->ewmh();
    auto* c = x_->connection();
    auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geometry) return std::nullopt;
    std::free(geometry);

    WindowTraits t;
    auto states = x_->cardinals(w, e->_NET_WM_STATE, XCB_ATOM_ATOM);
    auto has = [&](xcb_atom_t a) { return std::ranges::find(states, a) != states.end(); };
    // A full-screen window is a state on X11, which a move first leaves (see setPosition):
    // it is not refused.
    t.fullScreen = false;

    auto types = x_->cardinals(w, e->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM);
    auto isType = [&](xcb_atom_t a) { return std::ranges::find(types, a) != types.end(); };
    if (isType(e->_NET_WM_WINDOW_TYPE_POPUP_MENU) || isType(e->_NET_WM_WINDOW_TYPE_DROPDOWN_MENU) ||
        isType(e->_NET_WM_WINDOW_TYPE_COMBO) || isType(e->_NET_WM_WINDOW_TYPE_TOOLTIP) ||
        isType(e->_NET_WM_WINDOW_TYPE_NOTIFICATION)) {
        t.role = WindowRole::popup;
    } else if (isType(e->_NET_WM_WINDOW_TYPE_DIALOG)) {
        // A modal dialog of another window is attached to it, like a sheet.
        auto transientFor = x_->cardinals(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        bool attached = has(e->_NET_WM_STATE_MODAL) && !transientFor.empty() && transientFor.front() != 0;
        t.role = attached ? WindowRole::attachedDialog : WindowRole::dialog;
    }

    // A window whose minimum and maximum sizes are equal cannot be resized.
    xcb_size_hints_t hints{};
    if (xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, w), &hints, nullptr)) {
        bool fixed = (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) && (hints.flags & XCB_ICCCM_SIZE_HINT_P_MAX_SIZE) &&
                     hints.min_width == hints.max_width && hints.min_height == hints.max_height;
        t.sizeSettable = !fixed;
    }
    return t;
}

std::optional<base::Rect> X11Windows::settledFrame(WindowId id) const {
    // Moves go through the window manager and land asynchronously: wait, bounded, until
    // the frame has stayed the same for a moment.
    using namespace std::chrono;
    constexpr auto step = milliseconds(5);
    constexpr auto quiet = milliseconds(25);
    constexpr auto limit = milliseconds(250);
    // A frame that holds still before the window manager has got to our latest request is
    // not settled: until the limit, wait for what was asked (it may refuse, hence the limit).
    Requested asked;
    {
        std::lock_guard lock(requestedMutex_);
        if (auto it = requested_.find(id); it != requested_.end()) {
            asked = it->second;
            requested_.erase(it);
        }
    }
    auto applied = [&](const base::Rect& f) {
        if (asked.origin && (std::abs(f.x - asked.origin->x) > 2 || std::abs(f.y - asked.origin->y) > 2)) return false;
        if (asked.size && (std::abs(f.width - asked.size->width) > 2 || std::abs(f.height - asked.size->height) > 2))
            return false;
        return true;
    };
    const auto start = steady_clock::now();
    auto last = frame(id);
    auto stableSince = steady_clock::now();
    while (steady_clock::now() - start < limit) {
        std::this_thread::sleep_for(step);
        auto now = frame(id);
        if (!now) return last;
        if (!last || !(*now == *last)) {
            last = now;
            stableSince = steady_clock::now();
        } else if (steady_clock::now() - stableSince >= quiet && applied(*now)) {
            break;
        }
    }
    return last;
}

std::optional<WindowElement> X11Windows::elementAt(base::Point p) const {
    for (const auto& r : model_.windows()) {  // front to back
        const auto& w = r.info;
        if (!r.listed || w.minimized || !w.onCurrentDesktop) continue;
        const auto& f = w.frame;
        if (p.x < f.minX() || p.x > f.maxX() || p.y < f.minY() || p.y > f.maxY()) continue;
        WindowElement e{w.id, w.pid, ElementRole::other};
        // The window manager's title bar above the client counts as the window itself; what
        // lies inside the client is unknown, so it never passes for a title bar.
        if (p.y < f.minY() + r.extents[2]) e.role = ElementRole::titleBar;
        return e;
    }
    return std::nullopt;
}

}  // namespace platform::linux_desktop

namespace platform::linux_desktop {

bool X11Windows::stackBelow(WindowId ours, WindowId theirs) {
    auto* c = x_->connection();
    // The window manager's frame around their window is what sits in the stack.
    xcb_window_t top = static_cast<xcb_window_t>(theirs);
    for (int depth = 0; depth < 8; ++depth) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!tree) return false;
        const xcb_window_t parent = tree->parent, root = tree->root;
        std::free(tree);
        if (parent == root || parent == XCB_NONE) break;
        top = parent;
    }
    const std::uint32_t values[] = {top, XCB_STACK_MODE_BELOW};
    auto cookie = xcb_configure_window_checked(c, static_cast<xcb_window_t>(ours),
                                               XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    if (auto* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

}  // namespace platform::linux_desktop
