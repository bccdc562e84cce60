#pragma once
#include <cstdint>
#include <optional>

namespace platform {

struct MemoryFootprint {
    std::uint64_t current = 0;  // bytes resident now
    std::uint64_t peak = 0;     // the most resident so far
};

// The program's own memory use.
class ProcessMemory {
public:
    virtual ~ProcessMemory() = default;
    virtual std::optional<MemoryFootprint> footprint() const = 0;
};

}  // namespace platform
