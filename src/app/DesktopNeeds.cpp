/*
 * Builds, for one subsystem at a time, the struct of services its runtime asks for, picking them
 * from the shared `platform::Desktop` and adding the scheduler and the defaults where the
 * subsystem takes them. The functions keep no state and do not depend on each other, so they can
 * be called in any order. One desktop member often feeds several subsystems, sometimes under
 * another field name. The designated initializers must follow the order in which the struct
 * declares its fields, and a field left out here takes its default.
 */
#include "voice/VoiceRuntime.h"
#include "app/DesktopNeeds.h"

#include "awake/AwakeRuntime.h"
#include "clipboard/ClipboardRuntime.h"
#include "clipboard/TextToolsRuntime.h"
#include "dictation/DictationRuntime.h"
#include "keyboard/KeyboardRuntime.h"
#include "palette/PaletteRuntime.h"
#include "platform/Desktop.h"
#include "snapping/SnappingRuntime.h"
#include "speech/SpeechRuntime.h"
#include "switcher/SwitcherRuntime.h"
#include "tools/DisplayRuntime.h"
#include "tools/ShelfRuntime.h"

namespace app {

// The scheduler and defaults stay unnamed because the keyboard takes neither; the parameters only
// keep the signature in line with its neighbours.
keyboard::KeyboardNeeds keyboardNeeds(base::Scheduler&, base::Defaults&, const platform::Desktop& desktop) {
    return {.keyboardTap = desktop.keyboardTap, .trust = desktop.trust};
}

// Field and desktop member share a name throughout, which makes a wrong pairing easy to spot when
// a source is added.
awake::AwakeNeeds awakeNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop) {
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

// Windows, apps and screens are dereferenced, so the desktop must have all three set before this
// is called. The remaining services are handed over as they stand, without a dereference.
snapping::SnappingNeeds snappingNeeds(base::Scheduler& scheduler, base::Defaults&, const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .windows = *desktop.windows,
            .apps = *desktop.apps,
            .screens = *desktop.screens,
            .trust = desktop.trust,
            .workspaceEvents = desktop.workspaceEvents,
            .pointerMonitor = desktop.pointerMonitor,
            .folderWatch = desktop.folderWatch,
            .sessionEvents = desktop.sessionEvents,
            .displayOutputs = desktop.displayOutputs};
}

// Has the same precondition as snapping: apps, windows and screens must be present. The keyboard
// tap is the same desktop member that `keyboardNeeds` hands out, so both subsystems work from one
// source of key events.
switcher::SwitcherNeeds switcherNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                      const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .apps = *desktop.apps,
            .windows = *desktop.windows,
            .screens = *desktop.screens,
            .keyboardTap = desktop.keyboardTap,
            .pointer = desktop.pointer,
            .workspaceEvents = desktop.workspaceEvents,
            .sessionEvents = desktop.sessionEvents,
            .windowCapture = desktop.windowCapture,
            .appIcons = desktop.appIcons,
            .selfLauncher = desktop.selfLauncher,
            .memoryPressure = desktop.memoryPressure};
}

// Two fields are named differently from their source: `workspace` takes `workspaceEvents` and
// `paste` takes `applicationPaste`. Apps are passed without a dereference here, unlike in the
// snapping and switcher structs.
clipboard::ClipboardNeeds clipboardNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                         const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .pasteboard = desktop.pasteboard,
            .apps = desktop.apps,
            .trust = desktop.trust,
            .workspace = desktop.workspaceEvents,
            .transcoder = desktop.imageTranscoder,
            .paste = desktop.applicationPaste};
}

// The image transcoder that `clipboardNeeds` passes as `transcoder` arrives here as `decoder`, and
// the keyboard tap as `keyboard`, so replacing either desktop member affects more than one
// subsystem.
clipboard::TextToolsNeeds textToolsNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                         const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .pasteboard = desktop.pasteboard,
            .picker = desktop.screenPicker,
            .recognizer = desktop.textRecognizer,
            .decoder = desktop.imageTranscoder,
            .apps = desktop.apps,
            .trust = desktop.trust,
            .keyboard = desktop.keyboardTap};
}

// Only the screens are dereferenced and therefore required at this point; apps and windows go
// through as they are. There is no defaults parameter, so a caller passes just the scheduler and
// the desktop.
palette::PaletteNeeds paletteNeeds(base::Scheduler& scheduler, const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .screens = *desktop.screens,
            .apps = desktop.apps,
            .windows = desktop.windows,
            .pointer = desktop.pointer,
            .workspace = desktop.workspaceEvents,
            .pasteboard = desktop.pasteboard,
            .pointerMonitor = desktop.pointerMonitor,
            .trust = desktop.trust};
}

// Memory pressure is shared with the switcher, so one desktop source serves both subsystems.
speech::SpeechNeeds speechNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .memoryPressure = desktop.memoryPressure,
            .workspaceEvents = desktop.workspaceEvents};
}

// Takes the defaults only to match the common signature and passes none on. `displayOutputs` also
// feeds the awake and snapping structs.
tools::DisplayNeeds displayNeeds(base::Scheduler& scheduler, base::Defaults&, const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .dimmer = desktop.screenDimmer,
            .ports = desktop.i2cPorts,
            .backlight = desktop.backlight,
            .outputs = desktop.displayOutputs};
}

// The promise folder is the one value that comes from neither the desktop nor the arguments: it is
// worked out by the tools code on each call. Screens are passed without a dereference, unlike in
// `paletteNeeds`.
tools::ShelfNeeds shelfNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .screens = desktop.screens,
            .pointerMonitor = desktop.pointerMonitor,
            .dragWatch = desktop.dragWatch,
            .pasteboard = desktop.pasteboard,
            .promiseFolder = tools::defaultShelfPromiseFolder()};
}

// Carries only desktop services, the scheduler and the defaults; nothing of the speech runtime
// passes through this struct.
dictation::DictationRuntimeNeeds dictationNeeds(base::Scheduler& scheduler, base::Defaults& defaults,
                                                const platform::Desktop& desktop) {
    return {.scheduler = scheduler,
            .defaults = defaults,
            .microphone = desktop.microphone,
            .apps = desktop.apps,
            .pasteboard = desktop.pasteboard,
            .accessibility = desktop.accessibility,
            .systemAudio = desktop.systemAudio};
}

// Gets playback but no microphone, which goes to dictation instead.
voice::VoiceRuntimeNeeds voiceNeeds(base::Scheduler& scheduler, base::Defaults& defaults, const platform::Desktop& desktop) {
    return {.scheduler = scheduler, .defaults = defaults, .secrets = desktop.secrets, .playback = desktop.playback};
}

}  // namespace app
