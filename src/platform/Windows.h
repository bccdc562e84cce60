#pragma once
// Other applications' windows: listing, geometry and control.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "platform/Apps.h"

namespace platform {

// The window server's number for a window (an X11 window id); 0 means unknown.
using WindowId = std::uint64_t;

struct WindowInfo {
    WindowId id = 0;
    Pid pid = 0;
    std::string title;
    base::Rect frame;        // top-left coordinates, the outer frame
    bool minimized = false;
    bool onCurrentDesktop = true;
    int desktop = 0;         // -1: shown on every desktop
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

class Windows {
public:
    virtual ~Windows() = default;

    // Every managed window, front to back.
    virtual std::vector<WindowInfo> list() const = 0;
    virtual std::vector<WindowInfo> windowsOf(Pid pid) const = 0;
    virtual std::optional<WindowInfo> window(WindowId id) const = 0;
    // The window that has the keyboard focus within an application.
    virtual std::optional<WindowId> focusedWindow(Pid pid) const = 0;

    virtual std::optional<base::Rect> frame(WindowId id) const = 0;
    virtual bool setPosition(WindowId id, base::Point origin) = 0;
    virtual bool setSize(WindowId id, base::Size size) = 0;

    // Raises and focuses the window, switching to its desktop when needed.
    virtual bool focus(WindowId id) = 0;
    virtual bool minimize(WindowId id) = 0;
    virtual bool unminimize(WindowId id) = 0;
    virtual bool close(WindowId id) = 0;
};

}  // namespace platform
