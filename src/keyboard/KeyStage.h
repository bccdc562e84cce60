#pragma once
// One consumer of the keyboard hub: a subsystem's say over the keys the hook sees. Each
// answer defaults to "not mine", so a stage overrides only what it handles.
#include <vector>

#include "platform/KeyboardTap.h"
#include "platform/Keys.h"

namespace keyboard {

// Where a stage sits. Key downs and key ups are offered in this order until a stage takes
// one; modifier changes and hook changes reach every stage in this order. Stages in the same
// place keep the order they were added in.
enum class Stage { dictation, quitGuard, shortcuts, copyHook, switcher };

class KeyStage {
public:
    virtual ~KeyStage() = default;

    // Every key down the hub sees while no shortcut is recorded, before any stage is offered
    // it, also while a stage holds the keyboard.
    virtual void keyPressed(const platform::KeyEvent&) {}
    // True takes the key: it is swallowed and no later stage sees it.
    virtual bool keyDown(const platform::KeyEvent&) { return false; }
    virtual bool keyUp(const platform::KeyEvent&) { return false; }
    virtual void flagsChanged(const platform::KeyEvent&) {}

    // The hook was just made.
    virtual void hookInstalled() {}
    // The hub is stopping (the hook goes next, if there is one).
    virtual void hubStopping() {}
    // The system switched the hook off for a while and it is back: keys and modifier
    // changes of that while were lost. `flags` are the modifiers held now.
    virtual void hookRestored(platform::ModifierFlags) {}
    // A shortcut is being recorded from now on: every key goes to the recorder, so a session
    // that holds the keyboard ends here.
    virtual void recordingStarted() {}

    // The presses this stage needs to see before the front application does (grabbed on
    // X11). Asked again on every `KeyboardHub::refreshOfferedKeys`.
    virtual void addOfferedKeys(std::vector<platform::KeyChord>&) const {}
    // After every change of the offered presses: those of all stages that another program
    // holds already, so the hook never sees them.
    virtual void offeredKeysRefused(const std::vector<platform::KeyChord>&) {}
    // True while this stage holds the whole keyboard (a switching session): every key down and
    // up goes to it alone.
    virtual bool holdsKeyboard() const { return false; }
};

}  // namespace keyboard
