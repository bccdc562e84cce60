/*
 * Packs a simulated desktop, a scheduler, defaults and a queue mode into the one struct the
 * switcher takes its platform from.
 */
#pragma once
// The switcher's platform interfaces on the simulated desktop, for the tests' rig and the
// benchmarks alike.
#include "platform/sim/SimDesktop.h"
#include "switcher/SwitcherRuntime.h"

namespace switcher_tests {

inline switcher::SwitcherNeeds simSwitcherNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                                platform::sim::SimDesktop& sim, base::SerialQueue::Mode queueMode) {
    // The pointers lead straight into sim, so the caller has to keep sim alive for as long as the
    // result is in use.
    return {.scheduler = scheduler,
            .defaults = defaults,
            .apps = sim.apps,
            .windows = sim.windows,
            .screens = sim.screens,
            .keyboardTap = &sim.keyboardTap,
            .pointer = &sim.pointer,
            .workspaceEvents = &sim.workspaceEvents,
            .sessionEvents = &sim.sessionEvents,
            .windowCapture = &sim.windowCapture,
            .appIcons = &sim.appIcons,
            .selfLauncher = &sim.selfLauncher,
            .memoryPressure = &sim.memoryPressure,
            .queueMode = queueMode};
}

}  // namespace switcher_tests
