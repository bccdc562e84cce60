#pragma once
// A connection of its own to the X display with XInput 2 ready, for the watchers that read
// raw input events without grabbing anything.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace platform::linux_desktop {

struct XInputConnection {
    xcb_connection_t* connection = nullptr;  // the caller owns it and disconnects it
    xcb_window_t root = 0;
    std::uint8_t opcode = 0;  // XInput's major opcode, which its events carry
};

// Nothing when the display cannot be reached or lacks XInput 2 (the connection is closed again).
std::optional<XInputConnection> openXInputConnection();

}  // namespace platform::linux_desktop
