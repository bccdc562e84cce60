/*
 * Holds the X11 plumbing: connecting, finding the numbered screen, and reading window properties
 * as plain C++ values. XcbSession::open builds a session only once connection and screen are both
 * there, and every later method uses that one connection. The property readers block for a round
 * trip and answer empty on failure, freeing each reply themselves. EWMH support is optional: a
 * session without its atoms still opens.
 */
#include "platform/linux/XcbSession.h"

#include <cstdlib>
#include <cstring>

namespace platform::linux_desktop {

xcb_screen_t* screenOf(xcb_connection_t* c, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The iterator counts down rem as it advances. Asking for screen 1 on a display with one
    // screen steps once, leaves rem at 0 and gives null.
    for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

std::optional<ScreenConnection> connectToDefaultScreen() {
    int number = 0;
    auto* c = xcb_connect(nullptr, &number);
    auto* screen = c && !xcb_connection_has_error(c) ? screenOf(c, number) : nullptr;
    if (!screen) {
        if (c) xcb_disconnect(c);
        return std::nullopt;
    }
    return ScreenConnection{c, screen->root};
}

std::shared_ptr<XcbSession> XcbSession::open(std::string* problem) {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset, since xcb_connect would otherwise be handed a name that
    // says nothing.
    if (!display || !*display) {
        if (problem) {
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            *problem = wayland && *wayland
                           ? "no X11 display: DISPLAY is not set (Wayland sessions do not allow window control)"
                           : "no X11 display: DISPLAY is not set";
        }
        return nullptr;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        // The message is built from `display`, as the failed connection has no readable setup to
        // take a name from.
        if (problem) *problem = std::string("cannot open the X11 display \"") + display + "\"";
        return nullptr;
    }
    auto* screen = screenOf(c, screenNumber);
    if (!screen) {
        xcb_disconnect(c);
        if (problem) *problem = std::string("the X11 display \"") + display + "\" has no such screen";
        return nullptr;
    }
    std::shared_ptr<XcbSession> s(new XcbSession());
    s->connection_ = c;
    s->screenNumber_ = screenNumber;
    // The screen points into the connection's own setup data, so it is valid only until
    // xcb_disconnect and must not be freed.
    s->screen_ = screen;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &s->ewmh_);
    // The first call only sends the atom requests; this one waits for the answers and releases the
    // cookies. On failure ewmhReady_ stays false and the session is returned all the same, so EWMH
    // users have to allow for that.
    s->ewmhReady_ = xcb_ewmh_init_atoms_replies(&s->ewmh_, cookies, nullptr) != 0;
    return s;
}

XcbSession::~XcbSession() {
    // The atoms' memory is released before the connection they were read over is closed.
    if (ewmhReady_) xcb_ewmh_connection_wipe(&ewmh_);
    if (connection_) xcb_disconnect(connection_);
}

bool XcbSession::windowManagerSpeaksEwmh() {
    if (!ewmhReady_) return false;
    xcb_window_t wm = 0;
    if (!xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root()), &wm, nullptr))
        return false;
    if (wm == 0) return false;
    // A window manager that quit may leave the property naming a window that is gone.
    auto* attributes = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, wm), nullptr);
    std::free(attributes);
    return attributes != nullptr;
}

xcb_atom_t XcbSession::atom(const char* name) {
    // The 0 is only_if_exists: an unknown name is created on the server, so XCB_ATOM_NONE here
    // means the request failed, not that the name was new.
    auto reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

std::optional<std::uint32_t> XcbSession::cardinal(xcb_window_t window, xcb_atom_t property) {
    auto values = cardinals(window, property, XCB_ATOM_CARDINAL);
    // Empty covers a missing property, one of another type and a failed request alike; a list
    // gives its first value.
    if (values.empty()) return std::nullopt;
    return values.front();
}

std::vector<std::uint32_t> XcbSession::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    // The length is counted in 32-bit units, so at most 4096 values (16384 bytes) are read and the
    // rest of a longer property is left out.
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, type, 0, 4096), nullptr);
    std::vector<std::uint32_t> out;
    if (!reply) return out;
    if (reply->format == 32) {
        auto* v = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        // The length comes in bytes, so 12 bytes make 3 values. When the type does not match, the
        // server sends no value and the result is empty.
        out.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return out;
}

std::string XcbSession::text(xcb_window_t window, xcb_atom_t property) {
    // Accepts whatever type the property has and copies its bytes unconverted, up to the same
    // 16384. The caller has to know the encoding.
    auto reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return {};
    std::string out(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return out;
}

}  // namespace platform::linux_desktop
