#pragma once
// Turns a pressed global shortcut into its action, and a quick double tap of one modifier key
// into a shortcut of its own.
//
// The shortcuts' stage of the keyboard hub (`ShortcutKeys`) dispatches every key down outside
// a Cmd-Tab session that dictation and the quit guard declined, and the hub swallows the key
// when the answer is true. The bound action comes from the action catalogue: one that opens windows,
// panels or menus runs on the next turn of the main queue, after the key has been answered;
// the others (Keep Awake, snaps) act at once. A held shortcut acts once: its autorepeats are
// swallowed without acting again. A bound action no subsystem of this build provides still
// takes its key, and the log says once that it is not in this build.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/Scheduler.h"
#include "platform/Keys.h"
#include "settings/Shortcut.h"

namespace settings {

class ActionCatalogue;
class Preferences;

// The modifier double-tap detector the shortcuts' stage owns: press and release one modifier
// key alone twice, each press shorter than 0.28 s and the second release less than 0.4 s
// after the first.
class ModifierGesture {
public:
    struct Mark {
        platform::KeyCode code = 0;
        double time = 0;  // seconds of monotonic time
    };

    // Feeds one modifier change; gives the double-tap shortcut when this change completes one.
    std::optional<Shortcut> update(platform::KeyCode code, platform::ModifierFlags flags, double time);
    // Cleared on every key down: a key between the taps cancels them.
    void reset() {
        pressed.reset();
        released.reset();
    }

    std::optional<Mark> pressed;   // the modifier that went down alone, and when
    std::optional<Mark> released;  // the modifier whose first tap just ended, and when
};

class ShortcutDispatcher {
public:
    ShortcutDispatcher(Preferences& preferences, const ActionCatalogue& catalogue, base::Scheduler& scheduler);

    // A key down from the hub: its code and flags masked to the four modifiers. True means the
    // key is taken and must be swallowed; false lets it pass to the front application.
    bool keyDown(const platform::KeyEvent& event);
    // The same for a shortcut the caller built (also a recognised double tap, repeating false).
    bool dispatch(const Shortcut& shortcut, bool repeating);

    // The action a shortcut is bound to, if any (the stage looks up a double tap's own run).
    std::optional<std::string> boundAction(const Shortcut& shortcut) const;
    // True while some binding is a double tap; the hub skips the detector otherwise.
    bool hasModifierBindings() const;

private:
    bool answer(const Shortcut& shortcut, bool repeating);

    Preferences& preferences_;
    const ActionCatalogue& catalogue_;
    base::Scheduler& scheduler_;
    std::set<std::string, std::less<>> reportedMissing_;
    // The last first press and whether it was taken.
    std::optional<std::pair<Shortcut, bool>> heldPress_;
};

}  // namespace settings
