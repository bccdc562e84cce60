#pragma once
// Memory pressure from the kernel's pressure stall information: a trigger on
// /proc/pressure/memory fires when tasks stall on memory for 150 ms within 2 s (the
// smallest window an unprivileged process may ask for). Without PSI it reports itself
// as missing.
#include <memory>
#include <vector>

#include "platform/MemoryPressure.h"

class QSocketNotifier;

namespace platform::linux_desktop {

class PsiMemoryPressure final : public MemoryPressure {
public:
    PsiMemoryPressure();
    ~PsiMemoryPressure() override;
    bool onPressure(std::function<void()> handler) override;

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::function<void()>> handlers_;
};

}  // namespace platform::linux_desktop
