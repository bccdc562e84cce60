#pragma once
// What really keeps an X11 display from blanking while Keep Awake asks for it: the
// session's screen saver service (org.freedesktop.ScreenSaver) where the session runs one,
// else the X server's own screen saver suspended and DPMS held off (and switched back on
// when the hold ends, as it was).
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::linux_desktop {

class DisplayBlanking {
public:
    ~DisplayBlanking();
    // False, with `reason`, when neither way is open.
    bool hold(const std::string& name, std::string* reason);
    void release();
    bool held() const { return cookie_ || x_; }

private:
    std::optional<std::uint32_t> cookie_;  // the screen saver service's inhibit
    xcb_connection_t* x_ = nullptr;        // the connection holding the server's screen saver
    bool dpmsWasOn_ = false;
};

}  // namespace platform::linux_desktop
