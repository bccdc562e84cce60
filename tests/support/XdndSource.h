/*
 * Plays the source side of a drag so that a test can drop files on a window. The test calls
 * press(), then moveTo() for each step, then release(); these fake the pointer input and send the
 * matching XDND messages. The target's answers arrive on the same X connection and are read by the
 * serve() thread, which hands them back through the atomics behind accepted() and finished(). A
 * test therefore has to let the target answer before release(), which drops or leaves by the last
 * status received.
 */
#pragma once
// Another program's drag of files over XDND, as file managers start one: it owns
// XdndSelection, lists its types, moves the pointer with XTest and speaks XDND to the aware
// window under it. A thread of its own answers the target's requests for the data while the
// test's thread runs Qt.
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/X11Clients.h"

namespace test_support {

class XdndSource {
public:
    explicit XdndSource(std::string uriList) : uriList_(std::move(uriList)) {
        auto* c = x_.c;
        selection_ = x_.atom("XdndSelection");
        uriType_ = x_.atom("text/uri-list");
        aware_ = x_.atom("XdndAware");
        window_ = xcb_generate_id(c);
        std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS};
        // Override-redirect keeps the window manager from framing or moving the window, so it
        // stays at 100,100, where press() expects it. Selecting button presses gives this client
        // the implicit pointer grab, so the windows dragged over get no pointer events of their
        // own until the release.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_.root, 100, 100, 80, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, window_);
        xcb_atom_t types[] = {uriType_, x_.atom("text/plain")};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_, x_.atom("XdndTypeList"), XCB_ATOM_ATOM, 32, 2, types);
        // The reply is thrown away: waiting for it means the server has handled the window and its
        // type list before the constructor returns.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        server_ = std::thread([this] { serve(); });
    }
    ~XdndSource() {
        stopping_ = true;
        // Joined before the members go, as the thread uses the connection that x_ closes.
        server_.join();
    }
    bool ok() const { return x_.ok(); }
    xcb_window_t target() const { return target_; }
    bool accepted() const { return accepted_; }
    bool finished() const { return finished_; }

    // Presses the left button on the source's own window, as a drag out of it begins.
    void press() {
        // The window covers 100 to 180 on both axes, so 140,140 is its centre. The button events
        // after it act where the pointer already is, and their 0, 0 is ignored.
        fake(XCB_MOTION_NOTIFY, 0, 140, 140);
        fake(XCB_BUTTON_PRESS, 1, 0, 0);
        xcb_set_selection_owner(x_.c, window_, selection_, XCB_CURRENT_TIME);
        xcb_flush(x_.c);
    }
    void moveTo(int x, int y) {
        fake(XCB_MOTION_NOTIFY, 0, x, y);
        auto under = awareWindowAt(x, y);
        if (under != target_) {
            if (target_) send(target_, "XdndLeave", {window_, 0, 0, 0, 0});
            target_ = under;
            // The former target's answer says nothing about the new one, which has to accept for
            // itself.
            accepted_ = false;
            // The top byte is the protocol version, 5. The low bit stays clear because the types
            // fit in the message itself.
            if (target_) send(target_, "XdndEnter", {window_, 5u << 24, uriType_, x_.atom("text/plain"), 0});
        }
        // Sent on every move, even within one target. The root coordinates share a word: 300,200
        // becomes 0x012C00C8.
        if (target_)
            send(target_, "XdndPosition",
                 {window_, 0, (std::uint32_t(x) << 16) | std::uint32_t(y), XCB_CURRENT_TIME, x_.atom("XdndActionCopy")});
    }
    // Releases the button: drops on an accepting target, else leaves it.
    void release() {
        fake(XCB_BUTTON_RELEASE, 1, 0, 0);
        if (!target_) return;
        if (accepted_)
            send(target_, "XdndDrop", {window_, 0, XCB_CURRENT_TIME, 0, 0});
        else
            send(target_, "XdndLeave", {window_, 0, 0, 0, 0});
    }

private:
    void fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
        xcb_test_fake_input(x_.c, type, detail, XCB_CURRENT_TIME, x_.root, std::int16_t(x), std::int16_t(y), 0);
        xcb_flush(x_.c);
    }
    void send(xcb_window_t to, const char* type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = to;
        e.type = x_.atom(type);
        for (std::size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
        // With an empty event mask the server delivers to the client that created the window.
        xcb_send_event(x_.c, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(x_.c);
    }
    bool isAware(xcb_window_t w) {
        auto* r = xcb_get_property_reply(x_.c, xcb_get_property(x_.c, 0, w, aware_, XCB_ATOM_ATOM, 0, 1), nullptr);
        bool aware = r && r->value_len > 0;
        std::free(r);
        return aware;
    }
    // The innermost window under the point that says it takes XDND drops (top-level windows
    // sit inside the window manager's frames).
    xcb_window_t awareWindowAt(int x, int y) {
        // Goes down one child at a time and keeps the last aware one. With an unaware frame, an
        // aware client window and an unaware child inside it, the result is the client window; 0
        // means none was aware. A failed reply ends the walk with what was found so far.
        xcb_window_t found = 0, w = x_.root;
        while (true) {
            auto* r = xcb_translate_coordinates_reply(
                x_.c, xcb_translate_coordinates(x_.c, x_.root, w, std::int16_t(x), std::int16_t(y)), nullptr);
            xcb_window_t child = r ? r->child : 0;
            std::free(r);
            if (!child) return found;
            if (child != window_ && isAware(child)) found = child;
            w = child;
        }
    }
    void serve() {
        auto* c = x_.c;
        auto status = x_.atom("XdndStatus"), done = x_.atom("XdndFinished"), targets = x_.atom("TARGETS");
        while (!stopping_) {
            // The timeout also matters for events: a reply read on the test's thread can queue
            // them inside xcb, where the descriptor no longer shows them.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
            while (auto* e = xcb_poll_for_event(c)) {
                // Clears the bit that marks events sent by other clients, which XDND's messages
                // carry: 161 becomes 33, a client message.
                auto type = e->response_type & 0x7f;
                if (type == XCB_CLIENT_MESSAGE) {
                    auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == status) accepted_ = (m->data.data32[1] & 1) != 0;
                    if (m->type == done) finished_ = true;
                } else if (type == XCB_SELECTION_REQUEST) {
                    auto* r = reinterpret_cast<xcb_selection_request_event_t*>(e);
                    xcb_selection_notify_event_t n{};
                    n.response_type = XCB_SELECTION_NOTIFY;
                    n.requestor = r->requestor;
                    n.selection = r->selection;
                    n.target = r->target;
                    n.time = r->time;
                    n.property = r->property ? r->property : r->target;
                    if (r->target == uriType_) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, uriType_, 8,
                                            uriList_.size(), uriList_.data());
                    } else if (r->target == targets) {
                        xcb_atom_t offered[] = {targets, uriType_};
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, r->requestor, n.property, XCB_ATOM_ATOM, 32, 2,
                                            offered);
                    } else {
                        // No property tells the requestor that the conversion was refused.
                        n.property = XCB_NONE;
                    }
                    // Sent after the property is written, since the requestor reads it on this
                    // event, and sent for refusals too, so that it doesn't keep waiting.
                    xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
                    xcb_flush(c);
                }
                std::free(e);
            }
        }
    }

    X11Clients x_;
    std::string uriList_;
    xcb_window_t window_ = 0, target_ = 0;
    xcb_atom_t selection_ = 0, uriType_ = 0, aware_ = 0;
    std::atomic<bool> accepted_{false}, finished_{false}, stopping_{false};
    std::thread server_;
};

}  // namespace test_support
