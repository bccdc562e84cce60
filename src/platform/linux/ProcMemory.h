#pragma once
// The program's resident memory, from /proc: no display needed.
#include "platform/ProcessMemory.h"

namespace platform::linux_desktop {

class ProcMemory final : public ProcessMemory {
public:
    std::optional<MemoryFootprint> footprint() const override;
};

}  // namespace platform::linux_desktop
