/*
 * Follows the owner of the drag selection on a private thread and works out, on request, which
 * types that owner offers. The thread in loop() is the one reader of events: it stores the owner,
 * raises the count and hands conversion answers over through notify_. types() runs on the caller's
 * thread and waits for such an answer under replyMutex_. Setup must finish before the thread
 * starts, and the thread must end before the window goes.
 */
#include "platform/linux/X11DragWatch.h"
#include "platform/linux/X11Wake.h"

#include <xcb/xfixes.h>

#include <cstdlib>

namespace platform::linux_desktop {

std::unique_ptr<X11DragWatch> X11DragWatch::open(std::string* problem) {
    auto x = XcbSession::open(problem);
    if (!x) return nullptr;
    auto* c = x->connection();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present) {
        if (problem) *problem = "the X server has no XFixes extension";
        return nullptr;
    }
    // XFixes expects a client to state its version before its other requests; the answer is not
    // used.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    std::unique_ptr<X11DragWatch> w(new X11DragWatch(std::move(x)));
    w->xfixesEvent_ = ext->first_event;
    // Started last, because loop() compares events against xfixesEvent_, which is set just above.
    w->thread_ = std::thread([raw = w.get()] { raw->loop(); });
    return w;
}

X11DragWatch::X11DragWatch(std::shared_ptr<XcbSession> x) : x_(std::move(x)), c_(x_->connection()) {
    selection_ = x_->atom("XdndSelection");
    typeList_ = x_->atom("XdndTypeList");
    targets_ = x_->atom("TARGETS");
    property_ = x_->atom("BRISKLET_DRAG_TARGETS");
    wake_ = x_->atom("BRISKLET_WAKE");
    // An unmapped helper window: it receives the owner notices and holds the property a conversion
    // writes to.
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, x_->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_xfixes_select_selection_input(c_, window_, selection_, XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(c_);
}

// The flag goes first, then the wake-up, so that the thread, blocked waiting for an event, returns
// and finds it set.
X11DragWatch::~X11DragWatch() {
    stopping_ = true;
    wakeEventThread(c_, window_, wake_);
    if (thread_.joinable()) thread_.join();
    xcb_destroy_window(c_, window_);
    xcb_flush(c_);
}

void X11DragWatch::loop() {
    while (!stopping_) {
        xcb_generic_event_t* event = xcb_wait_for_event(c_);
        if (!event) {
            std::lock_guard lock(replyMutex_);
            replyArrived_.notify_all();
            return;
        }
        // The top bit marks events sent by another client, as selection answers are: 31 arrives as
        // 159 and is masked back to 31.
        std::uint8_t type = event->response_type & 0x7f;
        if (type == xfixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            if (e->selection == selection_) {
                // Stored before the count moves, so whoever sees the new count does not read the
                // previous drag's owner.
                owner_ = e->owner;
                ++count_;
            }
        } else if (type == XCB_SELECTION_NOTIFY) {
            std::lock_guard lock(replyMutex_);
            // A copy, as the event is freed at the end of this round.
            notify_ = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            replyArrived_.notify_all();
        }
        std::free(event);
    }
}

std::vector<xcb_atom_t> X11DragWatch::atomsOf(xcb_window_t window, xcb_atom_t property) const {
    std::vector<xcb_atom_t> out;
    auto* reply = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (!reply) return out;
    if (reply->format == 32) {
        auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
        out.assign(atoms, atoms + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

std::vector<std::string> X11DragWatch::atomNames(const std::vector<xcb_atom_t>& atoms) const {
    // Sends every request before reading the first answer, so the list costs about one round trip.
    // Atoms without a reply are left out.
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    for (auto a : atoms) cookies.push_back(xcb_get_atom_name(c_, a));
    std::vector<std::string> names;
    for (auto cookie : cookies) {
        auto* reply = xcb_get_atom_name_reply(c_, cookie, nullptr);
        if (!reply) continue;
        names.emplace_back(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
    }
    return names;
}

std::vector<std::string> X11DragWatch::types() const {
    xcb_window_t owner = owner_.load();
    // No window owns the selection, so there is nobody to ask.
    if (!owner) return {};
    // Sources with more than three types list them on their window.
    if (auto listed = atomsOf(owner, typeList_); !listed.empty()) return atomNames(listed);
    {
        // Clears an earlier answer, which would otherwise satisfy the wait below at once.
        std::lock_guard lock(replyMutex_);
        notify_.reset();
    }
    xcb_convert_selection(c_, window_, selection_, targets_, property_, XCB_CURRENT_TIME);
    xcb_flush(c_);
    std::unique_lock lock(replyMutex_);
    // Gives up after 250 ms, on shutdown, or when the owner refuses, which it shows by naming no
    // property.
    if (!replyArrived_.wait_for(lock, kReplyTimeout, [&] { return notify_.has_value() || stopping_; }) ||
        !notify_ || notify_->property == XCB_NONE)
        return {};
    lock.unlock();
    auto atoms = atomsOf(window_, property_);
    xcb_delete_property(c_, window_, property_);
    xcb_flush(c_);
    return atomNames(atoms);
}

}  // namespace platform::linux_desktop
