#pragma once
// The program's one keyboard hook: every key down, key up and modifier change of the
// session, offered to a handler that may swallow it. On X11 a swallowed key is a passive
// grab, a switching session holds an active grab, and the rest is watched without grabbing.
#include <functional>
#include <optional>
#include <vector>

#include "platform/Apps.h"
#include "platform/Keys.h"

namespace platform {

// A key with the four modifiers that must be held with it.
struct KeyChord {
    KeyCode code = 0;
    ModifierFlags modifiers = 0;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

class KeyboardTap {
public:
    // Returns true to swallow the event.
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~KeyboardTap() = default;

    // Whether this desktop can hook the keyboard at all.
    virtual bool available() const = 0;
    // Installs the hook. `disabled` runs when the system switched the hook off (it stays
    // installed; `reenable` turns it back on). False when the hook cannot be made.
    virtual bool install(Handler handler, std::function<void()> disabled) = 0;
    virtual void remove() = 0;
    virtual bool installed() const = 0;
    virtual void reenable() = 0;

    // The modifiers held now, as the whole session sees them.
    virtual ModifierFlags currentFlags() const = 0;
    // A password field somewhere holds the keyboard for itself.
    virtual bool secureInputActive() const = 0;
    // The process holding secure input, when it can be told.
    virtual std::optional<Pid> secureInputHolder() const = 0;

    // A switching session holds the whole keyboard until Command goes up (X11: an active
    // grab). Harmless where nothing needs it.
    virtual void holdKeyboard(bool hold) {}
    // The presses that the handler must see before the front application does (Cmd-Tab
    // while it is the program's, and the global shortcuts). A desktop that offers every key
    // anyway ignores this; on X11 each becomes a passive grab.
    virtual void setOfferedKeys(std::vector<KeyChord> keys) {}
    // The offered keys that another program holds already, so they never reach the handler.
    virtual std::vector<KeyChord> refusedKeys() const { return {}; }
    // Turns the system's own Cmd-Tab and Cmd-Shift-Tab back on; false when the desktop has
    // no such switch.
    virtual bool enableSystemSwitcherHotKeys() { return false; }
};

}  // namespace platform
