/*
 * Builds the simulated desktop and hands its parts out as one Desktop. That Desktop holds the
 * addresses of this object's own members, so it must not be used after the SimDesktop is gone.
 */
#include "platform/sim/SimDesktop.h"

namespace platform::sim {

// world is declared before instance, so selfPid is read from a world that is already filled.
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
    d.power = &power;
    d.powerSources = &powerSources;
    d.sessionEvents = &sessionEvents;
    d.localeClock = &localeClock;
    d.load = &load;
    d.sounds = &sounds;
    d.secrets = &secrets;
    d.keyboardTap = &keyboardTap;
    d.pointer = &pointer;
    d.pointerMonitor = &pointerMonitor;
    // Tests drive the workspaceEvents member itself; users of the Desktop see it through the
    // relay, which also takes in sessionEvents.
    d.workspaceEvents = &sleepRelay;
    d.windowCapture = &windowCapture;
    d.appIcons = &appIcons;
    d.memoryPressure = &memoryPressure;
    d.selfLauncher = &selfLauncher;
    d.installedApps = &installedApps;
    d.folderWatch = &folderWatch;
    d.pasteboard = &pasteboard;
    d.applicationPaste = &applicationPaste;
    d.accessibility = &accessibility;
    d.imageTranscoder = &imageTranscoder;
    // This and the next seven come out of the one rules object.
    d.network = &rules.network;
    d.volumes = &rules.volumes;
    d.audioOutput = &rules.audio;
    d.usbDevices = &rules.usb;
    d.bluetooth = &rules.bluetooth;
    d.displayOutputs = &rules.displays;
    d.idleTime = &rules.idle;
    d.fileEvents = &rules.files;
    d.entries = &entries;
    d.screenDimmer = &screenDimmer;
    d.backlight = &backlight;
    d.i2cPorts = &i2cPorts;
    d.dragWatch = &dragWatch;
    d.microphone = &microphone;
    d.playback = &playback;
    d.systemAudio = &systemAudio;
    d.screenPicker = &screenPicker;
    d.textRecognizer = &textRecognizer;
    d.fileManager = &fileManager;
    return d;
}

}  // namespace platform::sim
