#pragma once
// Tells the program that memory runs short (warning or critical), on the main thread.
#include <functional>

namespace platform {

class MemoryPressure {
public:
    virtual ~MemoryPressure() = default;
    // Adds a handler (each subsystem that holds memory it can let go adds its own); every
    // handler runs on each report. False when the desktop cannot report pressure.
    virtual bool onPressure(std::function<void()> handler) = 0;
};

}  // namespace platform
