#pragma once
// Whether the program may read and move other applications' windows and see keys.
// On X11 that means a reachable display whose window manager speaks EWMH.
#include <functional>

namespace platform {

class Trust {
public:
    virtual ~Trust() = default;
    virtual bool isTrusted() const = 0;
    // A screen reader or switch access is on (they change how windows must be moved).
    virtual bool assistiveTechnologyActive() const = 0;
    // Calls `changed` on the main thread whenever isTrusted() may answer otherwise (nothing:
    // no more calls); false when this trust cannot tell, and the caller asks now and then.
    virtual bool observeChanges(std::function<void()> changed) { return false; }
};

}  // namespace platform
