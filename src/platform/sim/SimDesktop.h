/*
 * Owns one simulated machine: the world, the simulated parts and the relay that joins two of them.
 * Tests script state and raise events on the public members, while the code under test meets the
 * same objects through desktop(). Members are built in the order they are declared, so world comes
 * first and sleepRelay last, after the two event sources it is given.
 */
#pragma once
// A whole simulated desktop: the world and every interface over it.
#include <memory>

#include "platform/Desktop.h"
#include "platform/SleepRelay.h"
#include "platform/sim/SimAppIcons.h"
#include "platform/sim/SimBacklight.h"
#include "platform/sim/SimFileManager.h"
#include "platform/sim/SimI2cPorts.h"
#include "platform/sim/SimScreenDimmer.h"
#include "platform/sim/SimDragWatch.h"
#include "platform/sim/SimScreenPicker.h"
#include "platform/sim/SimAudioCapture.h"
#include "platform/sim/SimAudioPlayback.h"
#include "platform/sim/SimSystemAudioCapture.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimApplicationPaste.h"
#include "platform/sim/SimApps.h"
#include "platform/sim/SimFolderWatch.h"
#include "platform/sim/SimDesktopEntries.h"
#include "platform/sim/SimInstalledApps.h"
#include "platform/sim/SimInstanceBus.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimSecretStore.h"
#include "platform/sim/SimLocaleClock.h"
#include "platform/sim/SimRuleSources.h"
#include "platform/sim/SimSession.h"
#include "platform/sim/SimKeyboardTap.h"
#include "platform/sim/SimMemoryPressure.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPointerWatch.h"
#include "platform/sim/SimPointerMonitor.h"
#include "platform/sim/SimSelfLauncher.h"
#include "platform/sim/SimWindowCapture.h"
#include "platform/sim/SimWorkspaceEvents.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimWindows.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimDesktop {
public:
    // By default each desktop gets a registry of its own, so its claim never meets another's. Pass
    // one registry to two desktops to have them compete as two processes would.
    explicit SimDesktop(SimWorld initial = SimWorld::basic(),
                        std::shared_ptr<SimBusRegistry> bus = std::make_shared<SimBusRegistry>());
    // Parts are built from other members of the same object and desktop() gives out their
    // addresses. With copying deleted there is no implicit move either, so those addresses hold
    // for the object's whole life.
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    Desktop desktop();

    // Keep this above the parts built from it, and above instance, which takes its pid from here.
    SimWorld world;
    SimApps apps{world};
    SimWindows windows{world};
    SimScreens screens{world};
    SimTrust trust{world};
    SimProcessMemory memory;
    // When destroyed it gives up its claim, so another desktop on the same registry can then take
    // over.
    SimInstanceBus instance;
    SimTerminationSignals terminationSignals;
    SimPower power;
    SimPowerSources powerSources;
    SimSessionEvents sessionEvents;
    SimLocaleClock localeClock;
    SimSystemLoad load;
    SimSounds sounds;
    SimSecretStore secrets;
    SimKeyboardTap keyboardTap;
    SimPointerWatch pointer;
    SimPointerMonitor pointerMonitor;
    SimWorkspaceEvents workspaceEvents;
    SimWindowCapture windowCapture{world};
    SimAppIcons appIcons;
    SimMemoryPressure memoryPressure;
    SimSelfLauncher selfLauncher;
    SimInstalledApps installedApps;
    SimFolderWatch folderWatch;
    SimPasteboard pasteboard;
    SimApplicationPaste applicationPaste{world};
    SimAccessibility accessibility;
    SimImageTranscoder imageTranscoder;
    SimRuleSources rules;
    SimDesktopEntries entries;
    SimScreenDimmer screenDimmer;
    // Has no level at first, so the machine lacks a backlight until a test sets one.
    SimBacklight backlight;
    // Made without a clock, so its transfers carry a default Instant instead of a time.
    SimI2cPorts i2cPorts;
    SimDragWatch dragWatch;
    SimAudioCapture microphone;
    SimAudioPlayback playback;
    SimSystemAudioCapture systemAudio;
    SimScreenPicker screenPicker;
    SimTextRecognizer textRecognizer;
    SimFileManager fileManager;
    // What the desktop gives as its workspace events: the session's sleep and wake join them,
    // as on the real desktop.
    SleepRelay sleepRelay{workspaceEvents, &sessionEvents};
};

}  // namespace platform::sim
