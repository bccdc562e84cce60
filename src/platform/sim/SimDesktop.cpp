#include "platform/sim/SimDesktop.h"

namespace platform::sim {

SimDesktop::SimDesktop(SimWorld initial, std::shared_ptr<SimBusRegistry> bus)
    : world(std::move(initial)), instance(std::move(bus), world.selfPid) {}

Desktop SimDesktop::desktop() {
    Desktop d;
    d.apps = &apps;
    d.windows = &windows;
    d.screens = &screens;
    d.trust = &trust;
    d.memory = &memory;
    d.instance = &instance;
    d.terminationSignals = &terminationSignals;
    return d;
}

}  // namespace platform::sim
