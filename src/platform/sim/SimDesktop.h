#pragma once
// A whole simulated desktop: the world and every interface over it.
#include <memory>

#include "platform/Desktop.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimInstanceBus.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimWindows.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimDesktop {
public:
    explicit SimDesktop(SimWorld initial = SimWorld::basic(),
                        std::shared_ptr<SimBusRegistry> bus = std::make_shared<SimBusRegistry>());
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Desktop desktop();

    SimWorld world;
    SimApps apps{world};
    SimWindows windows{world};
    SimScreens screens{world};
    SimTrust trust{world};
    SimProcessMemory memory;
    SimInstanceBus instance;
    SimTerminationSignals terminationSignals;
};

}  // namespace platform::sim
