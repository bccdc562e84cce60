#include "settings/ShortcutKeys.h"

namespace settings {

ShortcutKeys::ShortcutKeys(ShortcutDispatcher& dispatcher, Preferences& preferences, base::Scheduler& scheduler,
                           keyboard::KeyboardHub& hub)
    : dispatcher_(dispatcher), preferences_(preferences), scheduler_(scheduler), hub_(hub) {
    // Where keys must be grabbed to be seen (X11), a changed binding changes the grabs.
    observer_ = preferences_.observe([this] { hub_.refreshOfferedKeys(); });
}

ShortcutKeys::~ShortcutKeys() { preferences_.unobserve(observer_); }

bool ShortcutKeys::keyDown(const platform::KeyEvent& e) {
    return dispatcher_.dispatch(Shortcut{e.code, e.flags & platform::modifier::relevantMask}, e.autorepeat);
}

void ShortcutKeys::flagsChanged(const platform::KeyEvent& e) {
    if (hub_.keyboardHeld() || hub_.recordingShortcut() || !dispatcher_.hasModifierBindings()) return;
    double now = base::seconds(scheduler_.now().time_since_epoch());
    auto shortcut = gesture.update(e.code, e.flags, now);
    if (!shortcut) return;
    if (auto action = dispatcher_.boundAction(*shortcut))
        if (auto own = doubleTapRuns.find(*action); own != doubleTapRuns.end()) {
            if (own->second) own->second();
            return;
        }
    dispatcher_.dispatch(*shortcut, false);
}

void ShortcutKeys::addOfferedKeys(std::vector<platform::KeyChord>& keys) const {
    for (auto& [shortcut, action] : preferences_.bindings())
        if (!shortcut.isDoubleTap()) keys.push_back({static_cast<platform::KeyCode>(shortcut.key), shortcut.mask});
}

}  // namespace settings
