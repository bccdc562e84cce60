#pragma once
// CPU ticks and process counters from /proc. Linux counts neither wake-ups nor energy per
// process: those readings are reported missing.
#include "platform/SystemLoad.h"

namespace platform::linux_desktop {

class ProcSystemLoad final : public SystemLoad {
public:
    std::optional<CpuTicks> cpuTicks() const override;
    std::optional<ProcessCounters> process(Pid pid) const override;
};

}  // namespace platform::linux_desktop
