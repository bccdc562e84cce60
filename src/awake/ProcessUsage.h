#pragma once
// What one process costs: a snapshot of its cumulative counters, and the usage between two
// snapshots of the same process instance with its one-line summary.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/SystemLoad.h"

namespace awake {

struct UsageSample {
    std::uint64_t start = 0;  // identifies the process instance
    std::uint64_t at = 0;     // nanoseconds on a clock that stops during sleep
    std::uint64_t cpu = 0;    // nanoseconds
    std::optional<std::uint64_t> package, interrupts;  // absent where not counted per process
    std::uint64_t energy = 0;  // nanojoules; 0 = not reported
    std::uint64_t read = 0, written = 0;
    std::uint64_t footprint = 0;

    static std::optional<UsageSample> readProcess(const platform::SystemLoad* load, platform::Pid pid);
};

struct UsageDelta {
    double duration = 0;  // seconds of awake time
    double cpu = 0;       // seconds
    std::optional<std::uint64_t> package, interrupts;
    std::uint64_t bytesWritten = 0, bytesRead = 0;
    std::optional<std::uint64_t> energyNJ;

    // Nothing unless both samples are of the same process instance, in order, and no
    // counter went back.
    static std::optional<UsageDelta> between(const UsageSample& earlier, const UsageSample& later);
    std::string summary() const;
};

}  // namespace awake
