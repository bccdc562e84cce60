#pragma once
// Turns a pressed global shortcut into its action, and a quick double tap of one modifier key
// into a shortcut of its own.
//
// The keyboard hub calls `keyDown` (or `dispatch`) for every key down outside a Cmd-Tab
// session, after dictation and the quit guard declined it, and swallows the key when the
// answer is true. Actions that open windows, panels or menus run on the next turn of the main
// queue, after the key has been answered; Keep Awake and snaps start at once. A held shortcut
// acts once: its autorepeats are swallowed without acting again.
#include <functional>
#include <optional>
#include <string>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Keys.h"
#include "settings/Shortcut.h"

namespace settings {

class Preferences;
class Toolbox;

// The modifier double-tap detector the keyboard hub owns: press and release one modifier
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
    // The hub clears the detector on every key down: a key between the taps cancels them.
    void reset() {
        pressed.reset();
        released.reset();
    }

    std::optional<Mark> pressed;   // the modifier that went down alone, and when
    std::optional<Mark> released;  // the modifier whose first tap just ended, and when
};

// What the dispatcher runs for actions that belong to other tools. Each is optional: an
// action whose tool is not part of the build is an empty seam and the key is still taken.
struct ShortcutActions {
    std::function<bool()> paletteOpen;
    std::function<void()> openPalette;
    std::function<void()> dismissPalette;
    std::function<bool()> keepAwakeActive;
    // Untimed, with the given source label ("Manual session").
    std::function<void(const std::string& source)> startKeepAwake;
    // Ends the session for the user.
    std::function<void()> stopKeepAwake;
    std::function<void()> toggleKeepDisplayAwake;
    // Pops the layout menu up at the pointer; a chosen entry snaps.
    std::function<void()> showLayoutMenu;
    std::function<void()> captureText;
    std::function<void()> pickColor;
    std::function<void()> pastePlainText;
    std::function<void()> openMediaStudio;
    // Snaps the front window to a snap action or custom layout; returns at once.
    std::function<void(const std::string& id)> snap;
};

class ShortcutDispatcher {
public:
    ShortcutDispatcher(Preferences& preferences, Toolbox& toolbox, const base::Defaults& defaults,
                       base::Scheduler& scheduler);

    void setActions(ShortcutActions actions) { actions_ = std::move(actions); }
    ShortcutActions& actions() { return actions_; }

    // A key down from the hub: its code and flags masked to the four modifiers. True means the
    // key is taken and must be swallowed; false lets it pass to the front application.
    bool keyDown(const platform::KeyEvent& event);
    // The same for a shortcut the caller built (also a recognised double tap, repeating false).
    bool dispatch(const Shortcut& shortcut, bool repeating);

    // The action a shortcut is bound to, if any (the hub checks double taps for "dictate").
    std::optional<std::string> boundAction(const Shortcut& shortcut) const;
    // True while some binding is a double tap; the hub skips the detector otherwise.
    bool hasModifierBindings() const;

private:
    void later(const std::function<void()>& action);

    Preferences& preferences_;
    Toolbox& toolbox_;
    const base::Defaults& defaults_;
    base::Scheduler& scheduler_;
    ShortcutActions actions_;
};

}  // namespace settings
