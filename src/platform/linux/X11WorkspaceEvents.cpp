/*
 * Turns property changes on the X root window into workspace events for subscribers. The first
 * subscription opens a separate connection and records the existing clients; from then on a Qt
 * socket notifier calls pump() whenever the connection has data. pump() sorts changes by atom, and
 * the handlers it leads to compare the new value with activePid_ and clients_ to decide what to
 * announce. Subscribers are called synchronously from within pump().
 */
#include "platform/linux/X11WorkspaceEvents.h"
#include "platform/linux/X11WindowModel.h"
#include "platform/linux/XcbSession.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

X11WorkspaceEvents::X11WorkspaceEvents() = default;

// The notifier watches the connection's file descriptor, so it must go before the disconnect
// closes that descriptor.
X11WorkspaceEvents::~X11WorkspaceEvents() {
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
}

// Creates the atom if the server does not have it yet, so it can be matched later even if no
// window manager has started. Returns 0 if the request fails.
xcb_atom_t X11WorkspaceEvents::atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                        nullptr);
    xcb_atom_t a = reply ? reply->atom : 0;
    std::free(reply);
    return a;
}

// Does nothing once connected. After a failure c_ stays null, so the next subscribe() tries again.
bool X11WorkspaceEvents::open() {
    if (c_) return true;
    auto display = connectToDefaultScreen();
    if (!display) return false;
    c_ = display->connection;
    root_ = display->root;
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");
    desktopAtom_ = atom("_NET_CURRENT_DESKTOP");
    clientsAtom_ = atom("_NET_CLIENT_LIST");
    pidAtom_ = atom("_NET_WM_PID");
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the client list is read, so that a change made in between still arrives as
    // an event. The mask belongs to this connection and leaves the window manager's own selection
    // alone.
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    // Fills clients_ silently: windows already open are not reported as created.
    clientListChanged(false);
    activePid_ = 0;
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { pump(); });
    return true;
}

// Returns a token even if the connection could not be opened; the handler then hears nothing until
// a later open() succeeds. Tokens count up from 1.
WorkspaceEvents::Token X11WorkspaceEvents::subscribe(std::function<void(const WorkspaceEvent&)> handler) {
    open();
    handlers_[++next_] = std::move(handler);
    return next_;
}

void X11WorkspaceEvents::unsubscribe(Token token) { handlers_.erase(token); }

void X11WorkspaceEvents::announce(WorkspaceEvent e) {
    // A handler may subscribe or unsubscribe while it runs, which would upset iteration over
    // handlers_ itself. The check below skips one removed during the round; one added during it
    // hears the next event.
    auto copy = handlers_;
    for (auto& [token, h] : copy)
        if (handlers_.contains(token)) h(e);
}

// Reads one 32-bit unit of whatever type the property has. A missing or shorter property gives
// nullopt.
std::optional<std::uint32_t> X11WorkspaceEvents::cardinal(xcb_window_t w, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, property, XCB_ATOM_ANY, 0, 1), nullptr);
    std::optional<std::uint32_t> v;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        v = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return v;
}

Pid X11WorkspaceEvents::pidOf(xcb_window_t w) {
    // A window that names no process is an application of its own, as the window list has it.
    auto pid = cardinal(w, pidAtom_);
    return pid && *pid ? static_cast<Pid>(*pid) : loneWindowId(w);
}

void X11WorkspaceEvents::activeWindowChanged() {
    auto window = cardinal(root_, activeAtom_);
    // No active window: nothing is announced and activePid_ stays, so returning to the same
    // application reports just a focus change.
    if (!window || *window == 0) return;
    Pid p = pidOf(*window);
    // Going from one window of pid 7 to another of pid 7 announces the focus alone; going to pid 9
    // announces the activation first, then the focus.
    if (p != activePid_) {
        activePid_ = p;
        announce({WorkspaceEventKind::AppActivated, p, 0});
    }
    announce({WorkspaceEventKind::FocusedWindowChanged, p, *window});
}

// Compares the new client list with clients_. From {10: 7} to {10: 7, 11: 9} it announces the
// launch of 9, then window 11; if 10 then goes, it announces the end of 7. A closed window whose
// process has others left is not reported.
void X11WorkspaceEvents::clientListChanged(bool announceChanges) {
    auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, clientsAtom_, XCB_ATOM_WINDOW, 0, 4096),
                                         nullptr);
    std::map<std::uint32_t, Pid> now;
    if (reply) {
        auto* ids = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        int n = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < n; ++i) {
            auto it = clients_.find(ids[i]);
            // A known window keeps the pid found earlier, which saves a round trip.
            now[ids[i]] = it != clients_.end() ? it->second : pidOf(ids[i]);
        }
        std::free(reply);
    }
    if (announceChanges) {
        std::set<Pid> before, after;
        for (auto& [w, p] : clients_) before.insert(p);
        for (auto& [w, p] : now) after.insert(p);
        for (auto& [w, p] : now)
            if (!clients_.contains(w) && p) {
                if (!before.contains(p)) announce({WorkspaceEventKind::AppLaunched, p, 0});
                announce({WorkspaceEventKind::WindowCreated, p, w});
            }
        // An application whose last window went is taken as ended.
        for (Pid p : before)
            if (p && !after.contains(p)) announce({WorkspaceEventKind::AppTerminated, p, 0});
    }
    clients_ = std::move(now);
}

void X11WorkspaceEvents::pump() {
    if (!c_) return;
    // One wake-up of the notifier can stand for several queued events, so the queue is drained.
    while (auto* event = xcb_poll_for_event(c_)) {
        // The top bit marks events sent by another client and is masked off before the type is
        // compared.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root_) {
                if (e->atom == activeAtom_)
                    activeWindowChanged();
                else if (e->atom == desktopAtom_)
                    announce({WorkspaceEventKind::DesktopChanged, 0, 0});
                else if (e->atom == clientsAtom_)
                    clientListChanged(true);
            }
        }
        std::free(event);
    }
}

}  // namespace platform::linux_desktop
