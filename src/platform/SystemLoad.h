#pragma once
// What the machine and single processes cost: the host's cumulative CPU ticks and one
// process's cumulative resource counters.
#include <cstdint>
#include <optional>

#include "platform/Apps.h"

namespace platform {

// Cumulative ticks of all processors since boot; each counter may wrap on its own.
struct CpuTicks {
    std::uint64_t user = 0, system = 0, idle = 0, nice = 0;
};

// One process's cumulative counters. Times are in nanoseconds.
struct ProcessCounters {
    std::uint64_t start = 0;  // when the process started: identifies the process instance
    std::uint64_t at = 0;     // when the reading was taken, on a clock that stops during sleep
    std::uint64_t cpu = 0;    // user + system time used so far
    // Absent where the system cannot count them per process.
    std::optional<std::uint64_t> packageWakeups, interruptWakeups;
    std::uint64_t energy = 0;  // nanojoules so far; 0 = not reported
    std::uint64_t bytesRead = 0, bytesWritten = 0;
    std::uint64_t footprint = 0;  // resident memory now, in bytes
};

class SystemLoad {
public:
    virtual ~SystemLoad() = default;
    virtual std::optional<CpuTicks> cpuTicks() const = 0;
    // Nothing when the process does not exist or may not be read.
    virtual std::optional<ProcessCounters> process(Pid pid) const = 0;
};

}  // namespace platform
