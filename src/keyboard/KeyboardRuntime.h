#pragma once
// The keyboard as the program runs it: the hub with the one hook. Subsystems add their own
// stages to `hub` when their runtimes are made and take them away when they go; this runtime
// is made before them and goes after them.
#include "keyboard/KeyboardHub.h"
#include "platform/KeyboardTap.h"
#include "platform/Trust.h"

namespace keyboard {

// The platform interfaces the keyboard uses.
struct KeyboardNeeds {
    platform::KeyboardTap* keyboardTap = nullptr;  // absent: no hook
    platform::Trust* trust = nullptr;              // absent: never trusted
};

class KeyboardRuntime {
public:
    explicit KeyboardRuntime(KeyboardNeeds needs);
    ~KeyboardRuntime();
    KeyboardRuntime(const KeyboardRuntime&) = delete;
    KeyboardRuntime& operator=(const KeyboardRuntime&) = delete;

    KeyboardHub hub;
};

}  // namespace keyboard
