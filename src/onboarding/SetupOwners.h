#pragma once
// Who the setup window reads its choices from and writes them back through, and where it reads
// what this desktop allows. The assembly fills these from the running subsystems; an owner that
// is not part of the build is left empty and its choice is neither read nor written.
#include <functional>
#include <optional>
#include <string>

#include "platform/AudioCapture.h"
#include "platform/DesktopEntries.h"
#include "platform/SelfLauncher.h"
#include "platform/Trust.h"
#include "platform/WindowCapture.h"

namespace onboarding {

template <typename T>
struct OwnedValue {
    std::function<T()> read;
    std::function<void(T)> write;
    explicit operator bool() const { return read && write; }
};

struct SetupOwners {
    OwnedValue<int> batteryCutoff;      // Keep Awake's battery cutoff in percent, 0 = off
    OwnedValue<bool> endOnSleep;        // a Keep Awake session ends when the computer sleeps
    std::function<bool()> keepDisplay;  // Keep Awake keeps the display on
    std::function<void()> toggleDisplay;
    std::function<bool()> dictationEnabled;
    std::function<void()> toggleDictation;
    // Writing runs the guard's own change handling (a guard switched off forgets its holds).
    OwnedValue<bool> quitGuard;
    // The keyboard hub follows the switcher setting.
    std::function<void(bool force)> syncSecureInput;
    // Brings the keyboard hub and the pointer gestures in line with new trust.
    std::function<void()> resyncKeyboardHub;
    std::function<bool()> keyboardHubHasTap;
    // The action that opens Quick Actions, as its runtime names it; its shortcut shows on the
    // last step. Empty: not in the build.
    std::string searchAction;
};

// What this desktop allows: window control (an X11 display with an EWMH window manager), window
// pictures (the Composite extension), a microphone on the sound server, starting at login.
struct SetupPermissions {
    platform::Trust* trust = nullptr;
    platform::WindowCapture* capture = nullptr;
    platform::AudioCapture* microphone = nullptr;
    platform::DesktopEntries* entries = nullptr;
};

}  // namespace onboarding
