#pragma once
// What most tests start from: a simulated desktop, a manual clock and scheduler, and
// user defaults that live in memory.
#include "base/Defaults.h"
#include "base/ManualScheduler.h"
#include "platform/sim/SimDesktop.h"

namespace testing_support {

struct TestDesktop {
    base::ManualScheduler scheduler;
    base::Defaults defaults;
    platform::sim::SimDesktop sim;
    platform::Desktop desktop = sim.desktop();

    platform::sim::SimWorld& world() { return sim.world; }
    void advance(base::Duration d) { scheduler.advance(d); }
};

}  // namespace testing_support
