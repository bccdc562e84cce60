#pragma once
// Everything the program asks of the operating system, gathered in one place. The pointers
// belong to whoever made the desktop (SimDesktop in tests, LinuxDesktop in the program).
//
// Adding an interface: declare it in its own header here, add a member below, and give
// both SimDesktop and LinuxDesktop an implementation.
#include "platform/AppIcons.h"
#include "platform/Apps.h"
#include "platform/FolderWatch.h"
#include "platform/Accessibility.h"
#include "platform/ApplicationPaste.h"
#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"
#include "platform/AudioCapture.h"
#include "platform/AudioPlayback.h"
#include "platform/SystemAudioCapture.h"
#include "platform/AudioOutput.h"
#include "platform/Backlight.h"
#include "platform/I2cPorts.h"
#include "platform/ScreenDimmer.h"
#include "platform/Bluetooth.h"
#include "platform/DisplayOutputs.h"
#include "platform/DragWatch.h"
#include "platform/FileEvents.h"
#include "platform/FileManager.h"
#include "platform/IdleTime.h"
#include "platform/Network.h"
#include "platform/UsbDevices.h"
#include "platform/Volumes.h"
#include "platform/DesktopEntries.h"
#include "platform/InstalledApps.h"
#include "platform/InstanceBus.h"
#include "platform/Power.h"
#include "platform/PowerSources.h"
#include "platform/SessionEvents.h"
#include "platform/SecretStore.h"
#include "platform/Sounds.h"
#include "platform/SystemLoad.h"
#include "platform/KeyboardTap.h"
#include "platform/LocaleClock.h"
#include "platform/MemoryPressure.h"
#include "platform/PointerWatch.h"
#include "platform/PointerMonitor.h"
#include "platform/SelfLauncher.h"
#include "platform/WindowCapture.h"
#include "platform/WorkspaceEvents.h"
#include "platform/ProcessMemory.h"
#include "platform/Screens.h"
#include "platform/ScreenPicker.h"
#include "platform/TextRecognizer.h"
#include "platform/TerminationSignals.h"
#include "platform/Trust.h"
#include "platform/Windows.h"

namespace platform {

struct Desktop {
    Apps* apps = nullptr;
    Windows* windows = nullptr;
    Screens* screens = nullptr;
    Trust* trust = nullptr;
    ProcessMemory* memory = nullptr;
    InstanceBus* instance = nullptr;
    TerminationSignals* terminationSignals = nullptr;
    Power* power = nullptr;
    PowerSources* powerSources = nullptr;
    SessionEvents* sessionEvents = nullptr;
    SystemLoad* load = nullptr;
    Sounds* sounds = nullptr;
    // The keyboard hub and the switcher; a missing one is a capability the desktop lacks.
    KeyboardTap* keyboardTap = nullptr;
    PointerWatch* pointer = nullptr;
    // Window snapping's pointer gestures.
    PointerMonitor* pointerMonitor = nullptr;
    WorkspaceEvents* workspaceEvents = nullptr;
    WindowCapture* windowCapture = nullptr;
    AppIcons* appIcons = nullptr;
    MemoryPressure* memoryPressure = nullptr;
    SelfLauncher* selfLauncher = nullptr;
    InstalledApps* installedApps = nullptr;
    // The shared layouts folder.
    FolderWatch* folderWatch = nullptr;
    // Clipboard history: the general pasteboard, pasting into applications, image re-encoding.
    Pasteboard* pasteboard = nullptr;
    ApplicationPaste* applicationPaste = nullptr;
    // Other applications' text fields (AT-SPI), where text is inserted.
    Accessibility* accessibility = nullptr;
    ImageTranscoder* imageTranscoder = nullptr;
    // What the Keep Awake rules read.
    Network* network = nullptr;
    Volumes* volumes = nullptr;
    AudioOutput* audioOutput = nullptr;
    UsbDevices* usbDevices = nullptr;
    Bluetooth* bluetooth = nullptr;
    DisplayOutputs* displayOutputs = nullptr;
    IdleTime* idleTime = nullptr;
    FileEvents* fileEvents = nullptr;
    // How the user's locale writes a time of day (Keep Awake's "System" clock).
    LocaleClock* localeClock = nullptr;
    // The link handler and the autostart entry.
    DesktopEntries* entries = nullptr;
    // The display tool: darkening screens, the panel's backlight, the monitors' DDC/CI buses.
    ScreenDimmer* screenDimmer = nullptr;
    Backlight* backlight = nullptr;
    I2cPorts* i2cPorts = nullptr;
    // The file shelf: what a drag in progress carries.
    DragWatch* dragWatch = nullptr;
    // Dictation: the default microphone.
    AudioCapture* microphone = nullptr;
    // Replaying recorded transcripts.
    AudioPlayback* playback = nullptr;
    // Meetings: everything the default output plays.
    SystemAudioCapture* systemAudio = nullptr;
    // The Secret Service for keys; none: keys are not kept across launches.
    SecretStore* secrets = nullptr;
    // Text from a screen area and a pixel's colour: choosing on the screen, recognising text.
    ScreenPicker* screenPicker = nullptr;
    TextRecognizer* textRecognizer = nullptr;
    // The media studio's "Show in Folder".
    FileManager* fileManager = nullptr;
};

}  // namespace platform
