#pragma once
#include "platform/SelfLauncher.h"

namespace platform::linux_desktop {

// Starts /proc/self/exe again, detached from this process.
class ExecSelfLauncher final : public SelfLauncher {
public:
    bool startRelaunchedInstance() override;
};

}  // namespace platform::linux_desktop
