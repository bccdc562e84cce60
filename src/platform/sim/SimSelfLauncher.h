/*
 * Counts relaunch requests and answers each with a preset result, without starting a process.
 */
#pragma once
#include "platform/SelfLauncher.h"

namespace platform::sim {

class SimSelfLauncher final : public SelfLauncher {
public:
    bool startRelaunchedInstance() override {
        ++starts;
        return succeeds;
    }
    int starts = 0;
    bool succeeds = true;
};

}  // namespace platform::sim
