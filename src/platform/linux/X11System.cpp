#include "platform/linux/X11System.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

std::vector<Screen> X11Screens::screens() const {
    std::vector<Screen> out;
    if (!x_) return out;
    auto* c = x_->connection();
    auto reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, x_->root(), 1), nullptr);
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it)) {
            Screen s;
            s.id = it.data->name;
            s.frame = {double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)};
            auto nameReply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr);
            if (nameReply) {
                s.name.assign(xcb_get_atom_name_name(nameReply), xcb_get_atom_name_name_length(nameReply));
                std::free(nameReply);
            }
            if (it.data->primary)
                out.insert(out.begin(), s);
            else
                out.push_back(s);
        }
        std::free(reply);
    }
    if (out.empty()) {
        auto geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, x_->root()), nullptr);
        if (geometry) {
            out.push_back({1, "X11", {0, 0, double(geometry->width), double(geometry->height)}, {}, 1});
            std::free(geometry);
        }
    }
    // The work area of the current desktop, clipped to each screen.
    auto area = x_->cardinals(x_->root(), x_->ewmh()->_NET_WORKAREA, XCB_ATOM_CARDINAL);
    auto desktop = x_->cardinal(x_->root(), x_->ewmh()->_NET_CURRENT_DESKTOP).value_or(0);
    for (auto& s : out) {
        s.visibleFrame = s.frame;
        if (area.size() >= 4 * (desktop + 1)) {
            base::Rect work{double(area[4 * desktop]), double(area[4 * desktop + 1]), double(area[4 * desktop + 2]),
                            double(area[4 * desktop + 3])};
            auto clipped = s.frame.intersected(work);
            if (!clipped.isEmpty()) s.visibleFrame = clipped;
        }
    }
    return out;
}

X11Trust::X11Trust(std::shared_ptr<XcbSession> x, DescriptorWatchMaker watch) : x_(std::move(x)) {
    watchMainLoop(watch);
}

void X11Trust::watchMainLoop(DescriptorWatchMaker watch) {
    if (!x_ || !watch || watch_) return;
    auto display = connectToDefaultScreen();
    if (!display) return;
    c_ = display->connection;
    root_ = display->root;
    static constexpr const char* kCheckName = "_NET_SUPPORTING_WM_CHECK";
    auto* atomReply = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(kCheckName)), kCheckName), nullptr);
    checkAtom_ = atomReply ? atomReply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atomReply);
    // The selection comes before the first read, so no change falls between the two.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    readCheckWindow();
    watch_ = watch(xcb_get_file_descriptor(c_), [this] { pump(); });
    if (!watch_)
        stopWatching();
    else
        pump();  // what came in while the first answer was read
}

X11Trust::~X11Trust() { stopWatching(); }

void X11Trust::stopWatching() {
    watch_.reset();
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
}

bool X11Trust::isTrusted() const {
    if (watch_) return managed_.load();
    return x_ && x_->windowManagerSpeaksEwmh();
}

std::uint64_t X11Trust::requestsSent() {
    if (!c_) return 0;
    // A request without reply is the cheapest way to learn the sequence number.
    auto sequence = xcb_no_operation(c_).sequence;
    xcb_flush(c_);
    return sequence;
}

void X11Trust::readCheckWindow() {
    checkWindow_ = 0;
    if (checkAtom_ != XCB_ATOM_NONE) {
        auto* reply = xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, checkAtom_, XCB_ATOM_WINDOW, 0, 1),
                                             nullptr);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            checkWindow_ = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    if (checkWindow_) {
        // Watch the check window for its end; a window manager gone without clearing the
        // property leaves a window that no longer exists, and that is no window manager.
        std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        auto* error = xcb_request_check(
            c_, xcb_change_window_attributes_checked(c_, checkWindow_, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            checkWindow_ = 0;
            std::free(error);
        }
    }
    managed_ = checkWindow_ != 0;
}

bool X11Trust::observeChanges(std::function<void()> changed) {
    changed_ = std::move(changed);
    return watch_ != nullptr;
}

void X11Trust::pump() {
    if (!c_) return;
    bool before = managed_;
    // Reading the property again takes replies, and events can land in the queue meanwhile
    // without waking the loop: go on until nothing waits.
    for (bool reread = true; reread;) {
        reread = false;
        while (auto* event = xcb_poll_for_event(c_)) {
            auto type = event->response_type & 0x7F;
            if (type == XCB_PROPERTY_NOTIFY) {
                auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (e->window == root_ && e->atom == checkAtom_) reread = true;
            } else if (type == XCB_DESTROY_NOTIFY) {
                auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                if (checkWindow_ && e->window == checkWindow_) {
                    checkWindow_ = 0;
                    managed_ = false;
                }
            }
            std::free(event);
        }
        if (reread) readCheckWindow();
    }
    // A server gone manages nothing (the program learns of the loss elsewhere).
    if (xcb_connection_has_error(c_)) managed_ = false;
    if (managed_ != before && changed_) changed_();
}

bool X11Trust::assistiveTechnologyActive() const {
    // Orca announces itself through the accessibility bus; the usual switch is this variable.
    const char* v = std::getenv("GTK_MODULES");
    return v && std::string_view(v).find("gail:atk-bridge") != std::string_view::npos &&
           std::getenv("ORCA_RUNNING") != nullptr;
}

}  // namespace platform::linux_desktop
