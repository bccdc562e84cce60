/*
 * Turns XInput2 raw events into PointerEvents for the registered watchers. The first watch() opens
 * the connection and the unwatch() that removes the last watcher closes it, so nothing listens
 * while nobody asks. In between, the socket notifier calls readEvents(), which empties the queue,
 * adds the pointer's place and modifiers to each event, works out clicks, drags and modifier
 * changes, and hands the result to deliver(). Handlers run inside that loop and may call
 * unwatch(), even for the last watcher.
 */
#include "platform/linux/X11PointerMonitor.h"
#include "platform/linux/XInputConnection.h"

#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cmath>
#include <cstdlib>

namespace platform::linux_desktop {

namespace {

// Presses of one button count as a double click within this time and distance.
constexpr auto doubleClickTime = std::chrono::milliseconds(400);
// A straight line in root window pixels, the limit included: a second press 3 across and 2 down
// (3.6) still counts, one 3 across and 3 down (4.2) starts again at one.
constexpr double doubleClickDistance = 4;
constexpr xcb_keysym_t escapeKeysym = 0xff1b;

// The mask also carries held buttons and locks such as Caps Lock, which are left out: 0x0105
// (Shift, Control and the left button) gives shift and control only.
ModifierFlags flagsOf(std::uint16_t mask) {
    ModifierFlags f = 0;
    if (mask & XCB_MOD_MASK_SHIFT) f |= modifier::shift;
    if (mask & XCB_MOD_MASK_CONTROL) f |= modifier::control;
    if (mask & XCB_MOD_MASK_1) f |= modifier::option;   // Alt
    if (mask & XCB_MOD_MASK_4) f |= modifier::command;  // Super
    return f;
}

}  // namespace

X11PointerMonitor::X11PointerMonitor() = default;

X11PointerMonitor::~X11PointerMonitor() { close(); }

// Does not try to connect, so watch() can still return 0 after this said true. An empty DISPLAY
// counts as none.
bool X11PointerMonitor::available() const {
    if (connection_) return true;
    const char* display = std::getenv("DISPLAY");
    return display && *display && QCoreApplication::instance();
}

PointerMonitor::Token X11PointerMonitor::watch(std::uint32_t mask, std::function<void(const PointerEvent&)> handler) {
    if (!connection_ && !open()) return 0;
    // Counted up before use, so a token is never the 0 that reports failure.
    watchers_[++next_] = {mask, std::move(handler)};
    return next_;
}

void X11PointerMonitor::unwatch(Token token) {
    watchers_.erase(token);
    if (watchers_.empty()) close();
}

bool X11PointerMonitor::open() {
    if (!QCoreApplication::instance()) return false;
    auto xi = openXInputConnection();
    if (!xi) return false;
    auto* c = xi->connection;
    root_ = xi->root;
    xiOpcode_ = xi->opcode;

    // The request reads mask_len 32-bit words straight after the head, so the bits must follow it
    // directly in memory.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
                XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
                XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    xcb_input_xi_select_events(c, root_, 1, &mask.head);
    // A round trip: the server takes the selection before watch() returns, so an event that
    // comes after it (a press once the palette shows) is never missed.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    connection_ = c;
    symbols_ = xcb_key_symbols_alloc(c);
    notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    return true;
}

// Also called from a handler inside readEvents, which the notifier's signal runs: the notifier
// goes once that returns, and the loop stops at the closed connection.
void X11PointerMonitor::close() {
    if (notifier_) {
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
    }
    // Freed before the disconnect, because the symbol table still refers to the connection.
    if (symbols_) xcb_key_symbols_free(symbols_);
    symbols_ = nullptr;
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

void X11PointerMonitor::readEvents() {
    while (connection_) {
        auto* event = xcb_poll_for_event(connection_);
        if (!event) break;
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        const bool generic = (event->response_type & 0x7f) == XCB_GE_GENERIC;
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (!generic || ge->extension != xiOpcode_) {
            std::free(event);
            continue;
        }
        const std::uint16_t type = ge->event_type;
        std::uint32_t detail = 0;
        // These raw events keep detail at the same offset, so one cast serves them all: a button
        // number or a keycode.
        if (type == XCB_INPUT_RAW_BUTTON_PRESS || type == XCB_INPUT_RAW_BUTTON_RELEASE || type == XCB_INPUT_RAW_MOTION ||
            type == XCB_INPUT_RAW_KEY_PRESS || type == XCB_INPUT_RAW_KEY_RELEASE)
            detail = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event)->detail;
        std::free(event);

        // Events that arrive during this round trip are queued by xcb and taken by a later pass of
        // the loop.
        auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (!reply) continue;
        PointerEvent e;
        e.location = {double(reply->root_x), double(reply->root_y)};
        e.modifiers = flagsOf(reply->mask);
        std::free(reply);

        switch (type) {
            case XCB_INPUT_RAW_BUTTON_PRESS: {
                if (detail != 1 && detail != 3) break;  // wheel and other buttons
                const auto now = std::chrono::steady_clock::now();
                // Measured from the previous press, not the first: presses at 0, 300 and 600 ms in
                // one place count 1, 2, 3, though the last is over 400 ms after the first.
                const bool again = lastPress_ && lastButton_ == int(detail) && now - lastPressTime_ <= doubleClickTime &&
                                   std::hypot(e.location.x - lastPress_->x, e.location.y - lastPress_->y) <=
                                       doubleClickDistance;
                clicks_ = again ? clicks_ + 1 : 1;
                lastPress_ = e.location;
                lastPressTime_ = now;
                lastButton_ = int(detail);
                if (detail == 1) leftHeld_ = true;
                e.kind = detail == 1 ? PointerEventKind::LeftDown : PointerEventKind::RightDown;
                e.clickCount = clicks_;
                deliver(e);
                break;
            }
            case XCB_INPUT_RAW_BUTTON_RELEASE:
                if (detail != 1) break;
                leftHeld_ = false;
                e.kind = PointerEventKind::LeftUp;
                deliver(e);
                break;
            case XCB_INPUT_RAW_MOTION:
                e.kind = leftHeld_ ? PointerEventKind::LeftDragged : PointerEventKind::Moved;
                deliver(e);
                break;
            case XCB_INPUT_RAW_KEY_PRESS:
            case XCB_INPUT_RAW_KEY_RELEASE: {
                // Compared with the state at the last key event, so an ordinary letter reports
                // nothing. Sent ahead of Escape, so watchers know the new modifiers first.
                if (e.modifiers != lastModifiers_) {
                    lastModifiers_ = e.modifiers;
                    PointerEvent flags = e;
                    flags.kind = PointerEventKind::FlagsChanged;
                    deliver(flags);
                }
                // Column 0 is the key without Shift, so Escape is recognised whatever modifiers
                // are held.
                if (type == XCB_INPUT_RAW_KEY_PRESS && symbols_ &&
                    xcb_key_symbols_get_keysym(symbols_, static_cast<xcb_keycode_t>(detail), 0) == escapeKeysym) {
                    e.kind = PointerEventKind::KeyDown;
                    e.keyCode = key::escape;
                    deliver(e);
                }
                break;
            }
            default:
                break;
        }
    }
}

void X11PointerMonitor::deliver(const PointerEvent& event) {
    // Watchers removed during the round still get this event; ones added start with the next.
    auto copy = watchers_;  // a handler may unwatch
    for (auto& [token, w] : copy)
        if (w.mask & pointerEventBit(event.kind)) w.handler(event);
}

}  // namespace platform::linux_desktop
