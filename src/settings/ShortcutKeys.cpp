/*
 * Connects the keyboard hub to the shortcut dispatcher in both directions. Key downs and completed
 * double taps go from the hub to the dispatcher, while the bindings go back to the hub as the keys
 * to offer. Refusals of those keys end up in the preferences, where the shortcut fields find them.
 */
#include "settings/ShortcutKeys.h"

#include "base/Log.h"
#include "settings/KeyNames.h"

namespace settings {

ShortcutKeys::ShortcutKeys(ShortcutDispatcher& dispatcher, Preferences& preferences, base::Scheduler& scheduler,
                           keyboard::KeyboardHub& hub)
    : dispatcher_(dispatcher), preferences_(preferences), scheduler_(scheduler), hub_(hub) {
    // Where keys must be grabbed to be seen (X11), a changed binding changes the grabs.
    observer_ = preferences_.observe([this] { hub_.refreshOfferedKeys(); });
}

// The observer captures this object, so it must not outlast it.
ShortcutKeys::~ShortcutKeys() { preferences_.unobserve(observer_); }

bool ShortcutKeys::keyDown(const platform::KeyEvent& e) {
    return dispatcher_.dispatch(Shortcut{e.code, e.flags & platform::modifier::relevantMask}, e.autorepeat);
}

void ShortcutKeys::flagsChanged(const platform::KeyEvent& e) {
    // While any of these holds, the change does not even reach the detector, so it cannot count
    // towards a double tap.
    if (hub_.keyboardHeld() || hub_.recordingShortcut() || !dispatcher_.hasModifierBindings()) return;
    double now = base::seconds(scheduler_.now().time_since_epoch());
    auto shortcut = gesture.update(e.code, e.flags, now);
    if (!shortcut) return;
    if (auto action = dispatcher_.boundAction(*shortcut))
        if (auto own = doubleTapRuns.find(*action); own != doubleTapRuns.end()) {
            // An entry with an empty function still ends the handling here, so the action's
            // ordinary shortcut does not run.
            if (own->second) own->second();
            return;
        }
    dispatcher_.dispatch(*shortcut, false);
}

void ShortcutKeys::offeredKeysRefused(const std::vector<platform::KeyChord>& refused) {
    std::set<Shortcut> held;
    const auto& bindings = preferences_.bindings();
    for (auto& chord : refused) {
        Shortcut shortcut{chord.code, chord.modifiers & kShortcutModifierMask};
        // The grabs are made again after every recording and settings change: say it once.
        if (loggedRefusals_.insert(shortcut).second)
            base::log("keyboard: {} is held by another program", keyNameString(shortcut.key, shortcut.mask));
        if (bindings.contains(shortcut)) held.insert(shortcut);
    }
    // The set is built anew from each report and handed over even when empty, so shortcuts refused
    // earlier are not carried along.
    preferences_.setHeldElsewhere(std::move(held));
}

void ShortcutKeys::addOfferedKeys(std::vector<platform::KeyChord>& keys) const {
    // A double tap carries a negated code and no modifiers, so it is no key that could be grabbed.
    for (auto& [shortcut, action] : preferences_.bindings())
        if (!shortcut.isDoubleTap()) keys.push_back({static_cast<platform::KeyCode>(shortcut.key), shortcut.mask});
}

}  // namespace settings
