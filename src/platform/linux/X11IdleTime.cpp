/*
 * Opens its own X connection and asks the screen saver extension on each call how long input has
 * been quiet, giving nothing when display or extension is absent.
 */
#include "platform/linux/X11IdleTime.h"
#include "platform/linux/XcbSession.h"

#include <xcb/screensaver.h>

#include <cstdlib>

namespace platform::linux_desktop {

X11IdleTime::X11IdleTime() {
    auto display = connectToDefaultScreen();
    if (!display) return;
    c_ = display->connection;
    root_ = display->root;
    auto* ext = xcb_get_extension_data(c_, &xcb_screensaver_id);
    available_ = ext && ext->present;
}

X11IdleTime::~X11IdleTime() {
    if (c_) xcb_disconnect(c_);
}

std::optional<double> X11IdleTime::idleSeconds() const {
    // Also covers a failed connection, where c_ is still null.
    if (!available_) return std::nullopt;
    auto* reply = xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr);
    if (!reply) return std::nullopt;
    // 1500 ms gives 1.5 seconds.
    double seconds = reply->ms_since_user_input / 1000.0;
    std::free(reply);
    return seconds;
}

}  // namespace platform::linux_desktop
