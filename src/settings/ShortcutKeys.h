#pragma once
// The global shortcuts as a stage of the keyboard hub: a key down goes to the dispatcher, a
// quick double tap of one modifier becomes a shortcut of its own, and the bound shortcuts are
// the presses the hook must grab.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/Scheduler.h"
#include "keyboard/KeyboardHub.h"
#include "settings/Preferences.h"
#include "settings/ShortcutDispatcher.h"

namespace settings {

class ShortcutKeys : public keyboard::KeyStage {
public:
    ShortcutKeys(ShortcutDispatcher& dispatcher, Preferences& preferences, base::Scheduler& scheduler,
                 keyboard::KeyboardHub& hub);
    ~ShortcutKeys() override;
    ShortcutKeys(const ShortcutKeys&) = delete;
    ShortcutKeys& operator=(const ShortcutKeys&) = delete;

    // Actions whose double tap does something else than their shortcut, by identifier: a
    // shortcut held to talk is toggled by its double tap. Added by the subsystem that owns the
    // action; any other double tap runs as its shortcut.
    std::map<std::string, std::function<void()>, std::less<>> doubleTapRuns;

    // Any key between two taps of a modifier cancels the double tap.
    void keyPressed(const platform::KeyEvent&) override { gesture.reset(); }
    bool keyDown(const platform::KeyEvent& e) override;
    void flagsChanged(const platform::KeyEvent& e) override;
    void addOfferedKeys(std::vector<platform::KeyChord>& keys) const override;
    // Logs each refused press once, by name, and tells the settings which bound shortcuts
    // another program holds (their fields say so).
    void offeredKeysRefused(const std::vector<platform::KeyChord>& refused) override;

    ModifierGesture gesture;

private:
    ShortcutDispatcher& dispatcher_;
    Preferences& preferences_;
    base::Scheduler& scheduler_;
    keyboard::KeyboardHub& hub_;
    Preferences::ObserverId observer_;
    std::set<Shortcut> loggedRefusals_;
};

}  // namespace settings
