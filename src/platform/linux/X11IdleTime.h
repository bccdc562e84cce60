#pragma once
// Idle time from the X server's screen saver extension, which counts from the last key or
// pointer event of any client, XTest included.
#include <xcb/xcb.h>

#include "platform/IdleTime.h"

namespace platform::linux_desktop {

class X11IdleTime final : public IdleTime {
public:
    X11IdleTime();
    ~X11IdleTime() override;
    std::optional<double> idleSeconds() const override;

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool available_ = false;
};

}  // namespace platform::linux_desktop
