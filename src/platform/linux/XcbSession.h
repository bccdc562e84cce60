#pragma once
// One connection to the X server with the EWMH atoms, shared by the X11 interfaces.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_desktop {

// The screen numbered `number` on the display `c` is connected to; null when there is none.
xcb_screen_t* screenOf(xcb_connection_t* c, int number);

// A connection of its own to the default display, with the root window of its screen.
// Nothing when the display cannot be reached or has no such screen; no connection is left open.
struct ScreenConnection {
    xcb_connection_t* connection;
    xcb_window_t root;
};
std::optional<ScreenConnection> connectToDefaultScreen();

class XcbSession {
public:
    // Nothing when no display can be reached; `problem` then says why in one line.
    static std::shared_ptr<XcbSession> open(std::string* problem);
    ~XcbSession();

    xcb_connection_t* connection() const { return connection_; }
    xcb_ewmh_connection_t* ewmh() { return &ewmh_; }
    xcb_window_t root() const { return screen_->root; }
    int screenNumber() const { return screenNumber_; }

    // The window manager announces itself through _NET_SUPPORTING_WM_CHECK, naming a window
    // that exists while it runs. Two round trips: X11Trust keeps the answer from events.
    bool windowManagerSpeaksEwmh();
    xcb_atom_t atom(const char* name);

    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property);
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    std::string text(xcb_window_t window, xcb_atom_t property);
    void flush() { xcb_flush(connection_); }

private:
    XcbSession() = default;
    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    xcb_ewmh_connection_t ewmh_{};
    bool ewmhReady_ = false;
};

}  // namespace platform::linux_desktop
