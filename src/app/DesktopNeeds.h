#pragma once
// The desktop taken apart: what a subsystem's runtime is given of it. The program builds
// its runtimes through these, and so do the tests that want the same wiring on the
// simulated desktop.
#include "awake/AwakeRuntime.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Desktop.h"

namespace app {

inline awake::AwakeNeeds awakeNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                    const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .power = desktop.power,
            .powerSources = desktop.powerSources,
            .sounds = desktop.sounds,
            .sessionEvents = desktop.sessionEvents,
            .load = desktop.load,
            .apps = desktop.apps,
            .workspaceEvents = desktop.workspaceEvents,
            .network = desktop.network,
            .volumes = desktop.volumes,
            .audioOutput = desktop.audioOutput,
            .usbDevices = desktop.usbDevices,
            .bluetooth = desktop.bluetooth,
            .displayOutputs = desktop.displayOutputs,
            .idleTime = desktop.idleTime,
            .fileEvents = desktop.fileEvents,
            .localeClock = desktop.localeClock};
}

}  // namespace app
