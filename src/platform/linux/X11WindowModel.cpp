/*
 * Mirrors the window manager's root and per-window properties in local records and refreshes them
 * from X events. open() connects, interns the atoms, selects root events and does a first read.
 * Events carry no values into the records: handle() sets dirty bits, then fetchRoot() and
 * fetchWindows() turn those bits into batched requests, and syncLocked() repeats this until no
 * event or dirty bit is left. visit(), find(), active() and currentDesktop() take mutex_ and run
 * syncLocked() before they answer, while iconSource() answers from the records as they stand.
 * handle() and both fetch functions rely on syncLocked()'s caller for the lock.
 */
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/XcbSession.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "platform/linux/NetWmIcon.h"

namespace platform::linux_desktop {

namespace {
constexpr std::uint32_t kOnEveryDesktop = 0xFFFFFFFF;
// Property lengths are asked for in 32-bit units, for text as well: 4096 words hold 4096 window
// ids of a client list, or 16384 bytes of a title.
constexpr std::uint32_t kLongest = 4096;  // 32-bit words read of one property
// Words read of _NET_WM_ICON: every size up to 128 pixels a side, as applications set them
// (smallest first); larger ones past this are left on the server.
constexpr std::uint32_t kLongestIcon = 65536;

// a() looks names up with at(), which throws for a name that is not interned, so an atom used
// anywhere below must be listed here first.
const char* const kAtomNames[] = {
    "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP",
    "_NET_WM_PID", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_DESKTOP",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_FRAME_EXTENTS",
    "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_ICON",
    "WM_CHANGE_STATE", "UTF8_STRING",
};

// Owns one malloc'd property reply and frees it once. take() builds it in place and its callers
// use it as a temporary, so it is not copied.
struct Reply {
    xcb_get_property_reply_t* reply = nullptr;
    ~Reply() { std::free(reply); }
    // A property that does not exist comes back with format 0 and a failed request with no reply;
    // both give an empty list, so callers treat them alike. The value length is in bytes, hence
    // the division: 12 bytes are 3 words.
    std::vector<std::uint32_t> words() const {
        if (!reply || reply->format != 32) return {};
        auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        return {v, v + xcb_get_property_value_length(reply) / 4};
    }
    // Built from pointer and length, so NUL bytes inside the value survive; the WM_CLASS split in
    // fetchWindows() depends on that.
    std::string text() const {
        if (!reply) return {};
        return {static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply))};
    }
};

// Blocks until the answer to this cookie is there. With no error pointer passed, xcb discards an
// error, such as one for a window that has just closed, and the result holds null.
Reply take(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    return Reply{xcb_get_property_reply(c, cookie, nullptr)};
}

std::atomic<DescriptorWatchMaker> mainLoopWatch{nullptr};
}  // namespace

void X11WindowModel::setMainLoopWatch(DescriptorWatchMaker maker) { mainLoopWatch = maker; }

std::unique_ptr<X11WindowModel> X11WindowModel::open() {
    std::unique_ptr<X11WindowModel> model(new X11WindowModel());
    if (!model->connect()) return nullptr;
    return model;
}

X11WindowModel::~X11WindowModel() {
    // The watch goes first: its callback captures this and reads from c_, so it must have stopped
    // before the connection is closed.
    watch_.reset();
    if (c_) xcb_disconnect(c_);
}

bool X11WindowModel::connect() {
    auto display = connectToDefaultScreen();
    if (!display) return false;
    c_ = display->connection;
    root_ = display->root;
    std::vector<xcb_intern_atom_cookie_t> cookies;
    // All atom requests go out before the first reply is read, so the whole table costs about one
    // wait instead of one per name.
    for (auto* name : kAtomNames)
        cookies.push_back(xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        auto* reply = xcb_intern_atom_reply(c_, cookies[i], nullptr);
        // A failed lookup still stores an entry, so a() finds every name of the table; the value
        // is then XCB_ATOM_NONE.
        atoms_[kAtomNames[i]] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
    }
    // The selection comes before the first read, so no change falls between the two.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    // Called without the lock, since open() has not handed the model to anyone yet. The atoms must
    // be filled by now, and rootDirty_ starts as AllRoot, so this pass reads everything.
    syncLocked();
    watchMainLoop();
    return true;
}

void X11WindowModel::watchMainLoop() {
    if (watch_ || !c_) return;
    if (auto maker = mainLoopWatch.load())
        watch_ = maker(xcb_get_file_descriptor(c_), [this] {
            sync();
            if (onChange_) onChange_();
        });
    // What came in before the watch is taken in by the next read.
}

xcb_atom_t X11WindowModel::atom(const char* name) const {
    auto it = atoms_.find(name);
    return it == atoms_.end() ? xcb_atom_t{XCB_ATOM_NONE} : it->second;
}

void X11WindowModel::setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

std::uint64_t X11WindowModel::requestsSent() {
    std::lock_guard lock(mutex_);
    // A request without reply is the cheapest way to learn the sequence number; it counts
    // itself, which the caller's differences cancel.
    return xcb_no_operation(c_).sequence;
}

void X11WindowModel::sync() {
    std::lock_guard lock(mutex_);
    syncLocked();
}

void X11WindowModel::catchUp() {
    std::lock_guard lock(mutex_);
    if (!c_) return;
    // The server answers in order, so once this reply is in, the events it sent on this connection
    // earlier are in too, and syncLocked() finds them without blocking. The reply itself is of no
    // interest.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    syncLocked();
}

// The caller holds mutex_. Waiting for replies can bring further events into the queue, so after
// each fetch the queue is polled again, and the loop ends on a pass that leaves nothing dirty.
void X11WindowModel::syncLocked() {
    if (!c_) return;
    for (;;) {
        while (auto* event = xcb_poll_for_event(c_)) {
            handle(event);
            std::free(event);
        }
        if (!rootDirty_ && dirty_.empty()) break;
        fetchRoot();
        fetchWindows();
    }
}

void X11WindowModel::handle(xcb_generic_event_t* event) {
    // The top bit marks events sent by another client with SendEvent; masking it off treats them
    // like the server's own.
    switch (event->response_type & 0x7F) {
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root_) {
                if (e->atom == a("_NET_CLIENT_LIST") || e->atom == a("_NET_CLIENT_LIST_STACKING"))
                    rootDirty_ |= Clients;
                else if (e->atom == a("_NET_ACTIVE_WINDOW"))
                    rootDirty_ |= Active;
                else if (e->atom == a("_NET_CURRENT_DESKTOP"))
                    rootDirty_ |= CurrentDesktop;
                return;
            }
            // A window without a record needs no mark: when it enters a client list, fetchRoot()
            // marks all its fields.
            if (!records_.contains(e->window)) return;
            std::uint32_t field = 0;
            if (e->atom == a("_NET_WM_NAME") || e->atom == XCB_ATOM_WM_NAME) field = Title;
            else if (e->atom == a("_NET_WM_STATE")) field = State;
            else if (e->atom == a("_NET_WM_DESKTOP")) field = Desktop;
            else if (e->atom == a("_NET_WM_PID")) field = Pid;
            else if (e->atom == a("_NET_WM_WINDOW_TYPE")) field = Type;
            else if (e->atom == XCB_ATOM_WM_CLASS) field = Class;
            else if (e->atom == a("_NET_FRAME_EXTENTS")) field = Extents | Geometry;
            else if (e->atom == XCB_ATOM_WM_TRANSIENT_FOR) field = Transient;
            else if (e->atom == a("_NET_WM_ICON")) field = Icon;
            // Bits add up until the next fetch, so ten title changes in one batch cost one read of
            // the title. Changed extents also mark Geometry, because the frame is computed from
            // both.
            if (field) dirty_[e->window] |= field;
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            // The event's own position is not used, as it can be relative to a decoration window
            // around the client. fetchWindows() asks for the position on the root instead.
            if (records_.contains(e->window)) dirty_[e->window] |= Geometry;
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (records_.contains(e->window)) dirty_[e->window] |= Geometry;
            return;
        }
        default: return;  // errors of windows that went away, and what we did not ask for
    }
}

void X11WindowModel::fetchRoot() {
    auto wanted = rootDirty_;
    // Taken and cleared up front; a root change reported while the replies are read is polled in
    // the next pass and sets its bit again.
    rootDirty_ = 0;
    if (!wanted) return;
    xcb_get_property_cookie_t clients{}, stacking{}, active{}, desktop{};
    if (wanted & Clients) {
        clients = xcb_get_property(c_, 0, root_, a("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, kLongest);
        stacking = xcb_get_property(c_, 0, root_, a("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 0, kLongest);
    }
    if (wanted & Active) active = xcb_get_property(c_, 0, root_, a("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1);
    if (wanted & CurrentDesktop)
        desktop = xcb_get_property(c_, 0, root_, a("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1);
    if (wanted & Clients) {
        auto list = take(c_, clients).words();
        auto order = take(c_, stacking).words();  // bottom to top
        std::set<WindowId> now(list.begin(), list.end());
        // Windows the window manager lists in one list and not (yet) in the other.
        for (auto w : order) now.insert(w);
        // Front to back: the stacking list reversed, then windows that only the client list names.
        // With stacking 1, 2, 3 and clients 1, 2, 3, 4 this gives 3, 2, 1, 4.
        std::vector<WindowId> front;
        for (auto it = order.rbegin(); it != order.rend(); ++it) front.push_back(*it);
        for (auto w : list)
            if (std::ranges::find(front, WindowId(w)) == front.end()) front.push_back(w);
        std::erase_if(records_, [&](const auto& kv) { return !now.contains(kv.first); });
        // Marks of vanished windows must go along with their records, or fetchWindows() would
        // create those records again.
        std::erase_if(dirty_, [&](const auto& kv) { return !now.contains(kv.first); });
        std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        for (auto w : front) {
            if (records_.contains(w)) continue;
            // Watched before it is read: a change after the read comes as an event.
            xcb_change_window_attributes(c_, static_cast<xcb_window_t>(w), XCB_CW_EVENT_MASK, &mask);
            records_[w].info.id = w;
            dirty_[w] = All;
        }
        stacking_ = std::move(front);
    }
    if (wanted & Active) {
        auto v = take(c_, active).words();
        // A missing property and window 0 both mean that no window is active.
        active_ = v.empty() || v.front() == 0 ? std::nullopt : std::optional<WindowId>(v.front());
    }
    if (wanted & CurrentDesktop) {
        auto v = take(c_, desktop).words();
        currentDesktop_ = v.empty() ? 0 : v.front();
    }
}

void X11WindowModel::fetchWindows() {
    if (dirty_.empty()) return;
    // One window's outstanding requests. Cookies of fields that were not asked for stay zero and
    // must not be waited on, so the reading loop tests the same bits as the sending loop, and each
    // request sent has its reply collected.
    struct Pending {
        WindowId id;
        std::uint32_t fields;
        xcb_get_property_cookie_t pid, netName, name, state, desktop, type, klass, extents, transient, icon;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Pending> pending;
    pending.reserve(dirty_.size());
    // Every request first...
    for (auto& [id, fields] : dirty_) {
        auto w = static_cast<xcb_window_t>(id);
        Pending p{};
        p.id = id;
        p.fields = fields;
        auto get = [&](xcb_atom_t property, xcb_atom_t type, std::uint32_t length) {
            return xcb_get_property(c_, 0, w, property, type, 0, length);
        };
        if (fields & Pid) p.pid = get(a("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
        if (fields & Title) {
            p.netName = get(a("_NET_WM_NAME"), a("UTF8_STRING"), kLongest);
            p.name = get(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, kLongest);
        }
        if (fields & State) p.state = get(a("_NET_WM_STATE"), XCB_ATOM_ATOM, 64);
        if (fields & Desktop) p.desktop = get(a("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 1);
        if (fields & Type) p.type = get(a("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 64);
        if (fields & Class) p.klass = get(XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
        if (fields & Extents) p.extents = get(a("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4);
        if (fields & Transient) p.transient = get(XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1);
        if (fields & Icon) p.icon = get(a("_NET_WM_ICON"), XCB_ATOM_CARDINAL, kLongestIcon);
        if (fields & Geometry) {
            p.geometry = xcb_get_geometry(c_, w);
            // Maps the window's own corner (0, 0) to root coordinates, which stays right when a
            // window manager has put the window inside a frame.
            p.origin = xcb_translate_coordinates(c_, w, root_, 0, 0);
        }
        pending.push_back(p);
    }
    dirty_.clear();
    // ...then every answer.
    for (auto& p : pending) {
        auto found = records_.find(p.id);
        auto& r = found != records_.end() ? found->second : records_[p.id];
        r.info.id = p.id;
        if (p.fields & Pid) {
            auto v = take(c_, p.pid).words();
            // A window that names no process stands for an application of its own.
            r.info.pid = v.empty() || v.front() == 0 ? loneWindowId(p.id) : static_cast<platform::Pid>(v.front());
        }
        if (p.fields & Title) {
            auto net = take(c_, p.netName).text();
            auto plain = take(c_, p.name).text();
            // Both names were requested together, so falling back to WM_NAME when _NET_WM_NAME is
            // missing or empty costs no second round trip.
            r.info.title = net.empty() ? plain : net;
        }
        if (p.fields & State) {
            auto v = take(c_, p.state).words();
            r.states.assign(v.begin(), v.end());
            r.info.minimized = std::ranges::find(r.states, a("_NET_WM_STATE_HIDDEN")) != r.states.end();
        }
        if (p.fields & Desktop) {
            auto v = take(c_, p.desktop).words();
            // A window without a desktop shows wherever the user is.
            std::uint32_t d = v.empty() ? kOnEveryDesktop : v.front();
            r.info.desktop = d == kOnEveryDesktop ? -1 : static_cast<int>(d);
        }
        if (p.fields & Type) {
            auto v = take(c_, p.type).words();
            r.types.assign(v.begin(), v.end());
        }
        if (p.fields & Class) {
            auto raw = take(c_, p.klass).text();
            // The value holds two NUL-terminated strings: "xterm\0XTerm\0" gives instance "xterm"
            // and class "XTerm", with the last NUL cut off. Without any NUL the whole text serves
            // as both.
            auto split = raw.find('\0');
            r.instance = raw.substr(0, split);
            r.klass = split == std::string::npos ? raw : raw.substr(split + 1);
            if (auto end = r.klass.find('\0'); end != std::string::npos) r.klass.resize(end);
        }
        // Must come before the Geometry step, which uses the extents stored here. Fewer than four
        // values count as no decorations.
        if (p.fields & Extents) {
            auto v = take(c_, p.extents).words();
            r.extents = v.size() >= 4 ? std::array<std::uint32_t, 4>{v[0], v[1], v[2], v[3]}
                                      : std::array<std::uint32_t, 4>{};
        }
        if (p.fields & Transient) {
            auto v = take(c_, p.transient).words();
            r.transientFor = v.empty() ? 0 : v.front();
        }
        if (p.fields & Icon) {
            auto v = take(c_, p.icon).words();
            auto picked = pickNetWmIcon(v, kAppIconPixels);
            // Held as a shared pointer to a constant picture, so copies of a record share its
            // pixels.
            r.icon = picked ? std::make_shared<const Image>(std::move(*picked)) : nullptr;
        }
        if (p.fields & Geometry) {
            auto* geometry = xcb_get_geometry_reply(c_, p.geometry, nullptr);
            auto* origin = xcb_translate_coordinates_reply(c_, p.origin, nullptr);
            // If the window's geometry cannot be read, the last known frame stays. If only the
            // translation failed, the position relative to the parent is used.
            if (geometry) {
                double x = origin ? origin->dst_x : geometry->x, y = origin ? origin->dst_y : geometry->y;
                auto& e = r.extents;
                // Grows the client area by its decorations. A client at (110, 150) of 800 by 600
                // with extents 5, 5, 30, 5 (left, right, top, bottom) gets the frame (105, 120) of
                // 810 by 635.
                r.info.frame = {x - e[0], y - e[2], double(geometry->width + e[0] + e[1]),
                                double(geometry->height + e[2] + e[3])};
            }
            std::free(geometry);
            std::free(origin);
        }
        if (p.fields & (Type | Transient)) {
            bool dialog = std::ranges::find(r.types, a("_NET_WM_WINDOW_TYPE_DIALOG")) != r.types.end();
            // A window that states no type counts as normal, so it is listed. If both types are
            // present, dialog wins for the kind.
            bool normal = r.types.empty() || std::ranges::find(r.types, a("_NET_WM_WINDOW_TYPE_NORMAL")) != r.types.end();
            r.listed = normal || dialog;
            r.info.kind = dialog ? WindowKind::Dialog : normal ? WindowKind::Standard : WindowKind::Other;
        }
    }
}

// The callback runs with mutex_ held, so it must not call methods of this model that lock it, or
// it would block forever. The record belongs to the model and may change after the callback
// returns.
void X11WindowModel::visit(const std::function<void(const X11WindowRecord&)>& each) {
    std::lock_guard lock(mutex_);
    syncLocked();
    for (auto id : stacking_) {
        auto it = records_.find(id);
        if (it == records_.end()) continue;
        auto& info = it->second.info;
        // Worked out on each read, so a desktop switch needs no update of the records. Desktop -1,
        // meaning all desktops, always counts as current.
        info.onCurrentDesktop = info.desktop == -1 || static_cast<std::uint32_t>(info.desktop) == currentDesktop_;
        each(it->second);
    }
}

std::vector<X11WindowRecord> X11WindowModel::windows() {
    std::vector<X11WindowRecord> out;
    visit([&](const X11WindowRecord& r) { out.push_back(r); });
    return out;
}

std::optional<X11WindowRecord> X11WindowModel::find(WindowId id) {
    std::lock_guard lock(mutex_);
    syncLocked();
    auto it = records_.find(id);
    if (it == records_.end()) return std::nullopt;
    // Copied while the lock is held, so the caller's record is unaffected by later events; the
    // flag is set on the copy alone.
    auto out = it->second;
    out.info.onCurrentDesktop =
        out.info.desktop == -1 || static_cast<std::uint32_t>(out.info.desktop) == currentDesktop_;
    return out;
}

std::optional<X11WindowModel::IconSource> X11WindowModel::iconSource(WindowId id) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end()) return std::nullopt;
    return IconSource{it->second.icon, it->second.instance, it->second.klass};
}

std::optional<WindowId> X11WindowModel::active() {
    std::lock_guard lock(mutex_);
    syncLocked();
    return active_;
}

std::uint32_t X11WindowModel::currentDesktop() {
    std::lock_guard lock(mutex_);
    syncLocked();
    return currentDesktop_;
}

}  // namespace platform::linux_desktop
