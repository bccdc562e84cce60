/*
 * Answers questions about windows and applications from the shared window model, and turns
 * commands into requests that the window manager carries out later. Queries draw on model_, while
 * read() asks the X server directly for windows the model does not know and for fresh frames.
 * Commands send a client message and flush, so a true result means that the request was sent, not
 * that it took effect. Moves and sizes are also noted in requested_, where settledFrame() picks
 * them up to tell when they have landed. Applications are the same records grouped by process,
 * driven through their windows.
 */
#include "platform/linux/X11Windows.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <chrono>
#include <map>
#include <thread>
#include <set>

#include "platform/linux/DesktopFiles.h"

namespace platform::linux_desktop {

namespace {
// The _NET_WM_DESKTOP value of a window shown on all desktops; read() maps it to desktop -1.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
// EWMH: source indication 2 means a pager or taskbar, which window managers obey
// without focus-stealing checks.
constexpr std::uint32_t kSourcePager = 2;
}  // namespace

// A window without the property, or with a short one, gets zero extents, so its frame equals its
// client area.
std::array<std::uint32_t, 4> X11Windows::frameExtents(xcb_window_t w) const {
    auto v = x_->cardinals(w, x_->ewmh()->_NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL);
    if (v.size() < 4) return {0, 0, 0, 0};
    return {v[0], v[1], v[2], v[3]};
}

// A window that declares no type counts as normal. With several types, one match is enough.
bool X11Windows::isNormalWindow(xcb_window_t w) const {
    auto types = x_->cardinals(w, x_->ewmh()->_NET_WM_WINDOW_TYPE, XCB_ATOM_ATOM);
    if (types.empty()) return true;
    auto* e = x_->ewmh();
    return std::ranges::any_of(types, [e](std::uint32_t t) {
        return t == e->_NET_WM_WINDOW_TYPE_NORMAL || t == e->_NET_WM_WINDOW_TYPE_DIALOG;
    });
}

// Builds the record from the server, with one round trip or more per property. Returns nullopt
// when the geometry request fails, as it does for a window that is gone. currentDesktop serves
// both as the comparison value and as the default for a window that states no desktop.
std::optional<WindowInfo> X11Windows::read(xcb_window_t w, std::uint32_t currentDesktop) const {
    auto* c = x_->connection();
    auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geometry) return std::nullopt;
    // A reparenting window manager puts the client inside its own frame, so the geometry's x and y
    // are relative to that parent. Translating the client's (0, 0) to the root gives screen
    // coordinates; the raw geometry is the fallback.
    auto translated = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, x_->root(), 0, 0), nullptr);
    WindowInfo info;
    info.id = w;
    auto ext = frameExtents(w);
    double x = translated ? translated->dst_x : geometry->x;
    double y = translated ? translated->dst_y : geometry->y;
    // Grows the client area to the outer frame. A client at (105, 130) of 800x600 with extents {5,
    // 5, 30, 5} gives a frame at (100, 100) of 810x635. setSize() does the reverse.
    info.frame = {x - ext[0], y - ext[2], double(geometry->width + ext[0] + ext[1]),
                  double(geometry->height + ext[2] + ext[3])};
    std::free(geometry);
    std::free(translated);
    info.pid = static_cast<Pid>(x_->cardinal(w, x_->ewmh()->_NET_WM_PID).value_or(0));
    // Without a process id the window gets one derived from its own id, which windowOfLoneId()
    // turns back into the window. This lets callers address such a window by Pid like any other.
    if (info.pid == 0) info.pid = loneWindowId(w);
    info.title = x_->text(w, x_->ewmh()->_NET_WM_NAME);
    // The older WM_NAME is the fallback for clients that do not set the EWMH name.
    if (info.title.empty()) info.title = x_->text(w, XCB_ATOM_WM_NAME);
    auto states = x_->cardinals(w, x_->ewmh()->_NET_WM_STATE, XCB_ATOM_ATOM);
    info.minimized = std::ranges::find(states, x_->ewmh()->_NET_WM_STATE_HIDDEN) != states.end();
    auto desktop = x_->cardinal(w, x_->ewmh()->_NET_WM_DESKTOP).value_or(currentDesktop);
    // focus() relies on the negative value to know that there is no particular desktop to switch
    // to.
    info.desktop = desktop == kAllDesktops ? -1 : static_cast<int>(desktop);
    info.onCurrentDesktop = desktop == kAllDesktops || desktop == currentDesktop;
    return info;
}

std::vector<WindowInfo> X11Windows::list() const {
    std::vector<WindowInfo> out;
    model_.visit([&](const X11WindowRecord& r) {
        if (r.listed) out.push_back(r.info);
    });
    return out;
}

// A Pid made from a window id stands for that one window, so it is looked up directly rather than
// matched against the records. An unlisted window gives an empty result.
std::vector<WindowInfo> X11Windows::windowsOf(Pid pid) const {
    std::vector<WindowInfo> out;
    if (auto lone = windowOfLoneId(pid)) {
        if (auto r = model_.find(*lone); r && r->listed) {
            out.push_back(r->info);
            // Sets the id the caller asked with, whatever pid the record holds, so that the result
            // matches the query.
            out.back().pid = pid;
        }
        return out;
    }
    model_.visit([&](const X11WindowRecord& r) {
        if (r.listed && r.info.pid == pid) out.push_back(r.info);
    });
    return out;
}

// The model's record wins and costs no round trip. The fallback needs the current desktop, since
// read() compares against it; if the root lacks that property, 0 is used.
std::optional<WindowInfo> X11Windows::window(WindowId id) const {
    if (auto r = model_.find(id)) return r->info;
    // Not a client of the window manager (one of ours, or one it has not listed yet).
    std::uint32_t current = x_->cardinal(x_->root(), x_->ewmh()->_NET_CURRENT_DESKTOP).value_or(0);
    return read(static_cast<xcb_window_t>(id), current);
}

std::optional<WindowId> X11Windows::activeWindow() const { return model_.active(); }

// The active window wins if it belongs to the process, even when it is unlisted or minimized.
// Otherwise the first listed window that is neither minimized nor on another desktop is taken. For
// a window standing as its own application, being in the model is enough.
std::optional<WindowId> X11Windows::focusedWindow(Pid pid) const {
    if (auto lone = windowOfLoneId(pid)) {
        if (model_.find(*lone)) return *lone;
        return std::nullopt;
    }
    auto active = model_.active();
    std::optional<WindowId> activeOfPid, firstShown;
    model_.visit([&](const X11WindowRecord& r) {
        if (r.info.pid != pid) return;
        if (active && r.info.id == *active) activeOfPid = *active;
        if (!firstShown && r.listed && !r.info.minimized && r.info.onCurrentDesktop) firstShown = r.info.id;
    });
    return activeOfPid ? activeOfPid : firstShown;
}

std::optional<base::Rect> X11Windows::frame(WindowId id) const {
    // Read afresh: snapping watches a frame change right after asking for it.
    std::uint32_t current = 0;
    // The desktop number affects just the desktop fields, which are dropped here, so 0 will do and
    // the property need not be fetched.
    if (auto w = read(static_cast<xcb_window_t>(id), current)) return w->frame;
    return std::nullopt;
}

// Does nothing for a window the model does not know or whose recorded states are already plain.
// Otherwise it blocks the calling thread until the states are gone or about a quarter of a second
// has passed. setPosition() and setSize() call it first, because the request that follows depends
// on it.
void X11Windows::leaveMaximized(WindowId id) {
    auto r = model_.find(id);
    if (!r) return;
    auto* e = x_->ewmh();
    auto has = [&](xcb_atom_t a) { return std::ranges::find(r->states, a) != r->states.end(); };
    auto w = static_cast<xcb_window_t>(id);
    // The window manager would keep a maximized or full-screen window where it is.
    if (has(e->_NET_WM_STATE_FULLSCREEN))
        xcb_ewmh_request_change_wm_state(e, x_->screenNumber(), w, XCB_EWMH_WM_STATE_REMOVE,
                                         e->_NET_WM_STATE_FULLSCREEN, XCB_NONE,
                                         static_cast<xcb_ewmh_client_source_type_t>(kSourcePager));
    bool maximized = has(e->_NET_WM_STATE_MAXIMIZED_VERT) || has(e->_NET_WM_STATE_MAXIMIZED_HORZ);
    // One message can carry two states, so both directions go together even if just one is set;
    // removing a state that is not set changes nothing.
    if (maximized)
        xcb_ewmh_request_change_wm_state(e, x_->screenNumber(), w, XCB_EWMH_WM_STATE_REMOVE,
                                         e->_NET_WM_STATE_MAXIMIZED_VERT, e->_NET_WM_STATE_MAXIMIZED_HORZ,
                                         static_cast<xcb_ewmh_client_source_type_t>(kSourcePager));
    if (!maximized && !has(e->_NET_WM_STATE_FULLSCREEN)) return;
    x_->flush();
    // The window manager gives the window its decorations back as it lets go, which
    // changes the frame a size is computed from: wait, briefly and bounded, until it has.
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(250);
    while (steady_clock::now() < deadline) {
        // Asks the server again on each turn, since r->states was looked up before the requests
        // went out.
        auto states = x_->cardinals(w, e->_NET_WM_STATE, XCB_ATOM_ATOM);
        bool still = std::ranges::any_of(states, [&](std::uint32_t a) {
            return a == e->_NET_WM_STATE_FULLSCREEN || a == e->_NET_WM_STATE_MAXIMIZED_VERT ||
                   a == e->_NET_WM_STATE_MAXIMIZED_HORZ;
        });
        if (!still) break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    // The state can clear before the decorations are back, so a little more time is given before
    // setSize() reads the extents. This pause also follows a timeout.
    std::this_thread::sleep_for(milliseconds(10));
}

bool X11Windows::setPosition(WindowId id, base::Point origin) {
    leaveMaximized(id);
    {
        std::lock_guard lock(requestedMutex_);
        // Noted before the request is sent, for settledFrame() to compare with. Just the origin is
        // replaced, so a size still pending from setSize() stays in the same entry.
        requested_[id].origin = origin;
    }
    // North-west gravity: the position is the outer frame's top-left corner.
    constexpr std::uint32_t flags = XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y;
    // Negative coordinates, as on a monitor left of the origin, survive the unsigned cast: -20.4
    // rounds to -20 and becomes 4294967276, the same 32 bits that are read back as signed -20.
    xcb_ewmh_request_moveresize_window(x_->ewmh(), x_->screenNumber(), static_cast<xcb_window_t>(id),
                                       XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                       static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(flags),
                                       static_cast<std::uint32_t>(std::lround(origin.x)),
                                       static_cast<std::uint32_t>(std::lround(origin.y)), 0, 0);
    x_->flush();
    return true;
}

// The size given is that of the outer frame, and it is stored that way because settledFrame()
// compares it with frame(), which includes the decorations.
bool X11Windows::setSize(WindowId id, base::Size size) {
    leaveMaximized(id);
    {
        std::lock_guard lock(requestedMutex_);
        requested_[id].size = size;
    }
    // Must come after leaveMaximized(): a maximized or full-screen window may have had smaller
    // extents or none.
    auto ext = frameExtents(static_cast<xcb_window_t>(id));
    // The request takes the client's size, so the decorations come off: 810x635 with extents {5,
    // 5, 30, 5} asks for 800x600. X windows cannot have zero width or height, hence the floor of
    // 1.
    double w = std::max(1.0, size.width - ext[0] - ext[1]);
    double h = std::max(1.0, size.height - ext[2] - ext[3]);
    constexpr std::uint32_t flags = XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT;
    xcb_ewmh_request_moveresize_window(x_->ewmh(), x_->screenNumber(), static_cast<xcb_window_t>(id),
                                       XCB_GRAVITY_NORTH_WEST, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                       static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(flags), 0, 0,
                                       static_cast<std::uint32_t>(std::lround(w)),
                                       static_cast<std::uint32_t>(std::lround(h)));
    x_->flush();
    return true;
}

bool X11Windows::focus(WindowId id) {
    auto w = window(id);
    if (!w) return false;
    // The desktop switch is sent before the activation, so the window manager handles them in that
    // order. A window on all desktops has desktop -1 and skips this.
    if (!w->onCurrentDesktop && w->desktop >= 0)
        xcb_ewmh_request_change_current_desktop(x_->ewmh(), x_->screenNumber(), static_cast<std::uint32_t>(w->desktop),
                                                XCB_CURRENT_TIME);
    xcb_ewmh_request_change_active_window(x_->ewmh(), x_->screenNumber(), static_cast<xcb_window_t>(id),
                                          static_cast<xcb_ewmh_client_source_type_t>(kSourcePager), XCB_CURRENT_TIME,
                                          XCB_NONE);
    x_->flush();
    return true;
}

bool X11Windows::minimize(WindowId id) {
    // ICCCM: WM_CHANGE_STATE with IconicState (3) asks the window manager to iconify.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(id);
    event.type = x_->atom("WM_CHANGE_STATE");
    event.data.data32[0] = 3;
    // The message goes to the root window with the substructure masks, which is how it reaches the
    // window manager; event.window names the window meant.
    xcb_send_event(x_->connection(), 0, x_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    x_->flush();
    return true;
}

// Activating an iconified window makes the window manager show it again, so this also takes the
// focus and may switch desktops.
bool X11Windows::unminimize(WindowId id) { return focus(id); }

// Asks the window manager to close the window. The client may still prompt the user or stay open,
// so the window can outlive this call.
bool X11Windows::close(WindowId id) {
    xcb_ewmh_request_close_window(x_->ewmh(), x_->screenNumber(), static_cast<xcb_window_t>(id), XCB_CURRENT_TIME,
                                  static_cast<xcb_ewmh_client_source_type_t>(kSourcePager));
    x_->flush();
    return true;
}

// WM_CLASS holds two strings, each ended by a NUL: "foo\0Foo\0" splits at index 3 into "foo" and
// "Foo\0", whose trailing NUL is then dropped. Without a NUL the whole text serves as both.
std::pair<std::string, std::string> X11Windows::windowClass(WindowId id) const {
    if (auto r = model_.find(id)) return {r->instance, r->klass};
    auto raw = x_->text(static_cast<xcb_window_t>(id), XCB_ATOM_WM_CLASS);
    auto split = raw.find('\0');
    if (split == std::string::npos) return {raw, raw};
    auto instance = raw.substr(0, split);
    auto klass = raw.substr(split + 1);
    if (!klass.empty() && klass.back() == '\0') klass.pop_back();
    return {instance, klass};
}

std::vector<RunningApp> X11Apps::summarize(std::optional<Pid> only) const {
    // One pass over the windows: the first window of a process names it; it is hidden when
    // every window of it is minimized.
    struct Seen {
        std::string instance, klass;
        bool allMinimized = true;
    };
    // Keeps processes in the order their first window was met, which the map, sorted by pid, would
    // lose. Windows of pids 7, 3, 7 give order [7, 3] and index {7: 0, 3: 1}.
    std::vector<std::pair<Pid, Seen>> order;
    std::map<Pid, std::size_t> index;
    model_.visit([&](const X11WindowRecord& r) {
        if (!r.listed || r.info.pid == 0 || (only && r.info.pid != *only)) return;
        // order.size() is the slot a new process is about to take. For a known pid try_emplace
        // leaves the stored index alone, so the window updates the existing entry.
        auto [it, fresh] = index.try_emplace(r.info.pid, order.size());
        if (fresh) order.push_back({r.info.pid, {r.instance, r.klass, true}});
        auto& seen = order[it->second].second;
        seen.allMinimized = seen.allMinimized && r.info.minimized;
    });
    std::vector<RunningApp> out;
    out.reserve(order.size());
    for (auto& [pid, seen] : order) {
        RunningApp app;
        app.pid = pid;
        auto entry = findDesktopEntry(seen.instance, seen.klass);
        // Without a desktop entry the window class stands in for both the id and the name.
        app.bundleId = entry ? entry->id : seen.klass;
        app.name = entry && !entry->name.empty() ? entry->name : seen.klass;
        app.hidden = seen.allMinimized;
        out.push_back(std::move(app));
    }
    return out;
}

std::vector<RunningApp> X11Apps::running() const { return summarize(std::nullopt); }

// Describes a single window as an application, with the same desktop entry fallbacks as
// summarize(). It is hidden exactly when that window is minimized.
RunningApp X11Apps::loneApp(const X11WindowRecord& r) const {
    RunningApp app;
    app.pid = loneWindowId(r.info.id);
    auto entry = findDesktopEntry(r.instance, r.klass);
    app.bundleId = entry ? entry->id : r.klass;
    app.name = entry && !entry->name.empty() ? entry->name : r.klass;
    app.hidden = r.info.minimized;
    return app;
}

std::optional<RunningApp> X11Apps::app(Pid pid) const {
    if (auto lone = windowOfLoneId(pid)) {
        auto r = model_.find(*lone);
        if (!r || !r->listed) return std::nullopt;
        return loneApp(*r);
    }
    // Filtering by pid leaves at most one entry, so front() is the whole answer.
    auto found = summarize(pid);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::optional<RunningApp> X11Apps::frontmost() const {
    auto active = model_.active();
    if (!active) return std::nullopt;
    auto w = model_.find(*active);
    if (!w) return std::nullopt;
    // A window that names no process stands for an application of its own (app() knows it).
    return app(w->info.pid);
}

Pid X11Apps::currentProcess() const { return ::getpid(); }

// Focuses the first window the model visits for the process, and fails if it has no listed window.
bool X11Apps::activate(Pid pid) {
    auto mine = windows_.windowsOf(pid);
    if (mine.empty()) return false;
    return windows_.focus(mine.front().id);
}

bool X11Apps::hide(Pid pid) {
    auto mine = windows_.windowsOf(pid);
    for (auto& w : mine) windows_.minimize(w.id);
    return !mine.empty();
}

bool X11Apps::unhide(Pid pid) {
    auto mine = windows_.windowsOf(pid);
    for (auto& w : mine) windows_.unminimize(w.id);
    return !mine.empty();
}

// Closes the windows one by one and sends no signal to the process, which may go on running. True
// means that there were windows to close.
bool X11Apps::terminate(Pid pid) {
    auto mine = windows_.windowsOf(pid);
    for (auto& w : mine) windows_.close(w.id);
    return !mine.empty();
}

}  // namespace platform::linux_desktop
