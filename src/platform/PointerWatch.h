#pragma once
// Where the pointer is, and mouse downs that go to other applications.
#include <cstdint>
#include <functional>

#include "base/Geometry.h"

namespace platform {

class PointerWatch {
public:
    using Token = std::uint64_t;
    virtual ~PointerWatch() = default;

    // Global top-left coordinates.
    virtual base::Point location() const = 0;
    // Calls `handler` on the main thread for each left or right mouse down in another
    // application, with the pointer location. 0 when the desktop refuses.
    virtual Token watchMouseDowns(std::function<void(base::Point)> handler) = 0;
    virtual void unwatch(Token token) = 0;
};

}  // namespace platform
