#pragma once
// Wakes a thread blocked in xcb_wait_for_event on `c`: a client message to one of its own
// windows, which the server delivers to that connection alone.
#include <xcb/xcb.h>

namespace platform::linux_desktop {

inline void wakeEventThread(xcb_connection_t* c, xcb_window_t ownWindow, xcb_atom_t wakeAtom) {
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = ownWindow;
    wake.type = wakeAtom;
    xcb_send_event(c, 0, ownWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(c);
}

}  // namespace platform::linux_desktop
