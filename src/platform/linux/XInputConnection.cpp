/*
 * Opens a private connection to the default display and has the server agree on XInput 2.2 before
 * handing over the connection, root window and opcode. Each failure past the connect closes it
 * first, so the caller owns something only on success.
 */
#include "platform/linux/XInputConnection.h"
#include "platform/linux/XcbSession.h"

#include <xcb/xinput.h>

#include <cstdlib>

namespace platform::linux_desktop {

std::optional<XInputConnection> openXInputConnection() {
    int screenNumber = 0;
    auto* c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect reports failure through a connection in an error state, which must still be
    // disconnected to release it.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return std::nullopt;
    }
    const auto* ext = xcb_get_extension_data(c, &xcb_input_id);
    auto* version = ext && ext->present
                        ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
                        : nullptr;
    bool ready = version && version->major_version >= 2;
    std::free(version);
    if (!ready) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    auto* screen = screenOf(c, screenNumber);
    if (!screen) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    return XInputConnection{c, screen->root, ext->major_opcode};
}

}  // namespace platform::linux_desktop
