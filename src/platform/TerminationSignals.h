#pragma once
// SIGTERM, SIGINT and SIGHUP, delivered as calls on the main thread instead of killing the process.
#include <functional>

namespace platform {

class TerminationSignals {
public:
    virtual ~TerminationSignals() = default;
    // From now on each of the three signals calls `handler` (with the signal number) on the
    // main thread; the default action no longer runs.
    virtual void install(std::function<void(int signal)> handler) = 0;
};

}  // namespace platform
