#include "settings/ShortcutDispatcher.h"

#include "base/Log.h"
#include "settings/ActionCatalogue.h"
#include "settings/Preferences.h"

namespace settings {

namespace {
// A tap is a press shorter than this.
constexpr double kTapLimit = 0.28;
// The second tap must end this soon after the first.
constexpr double kDoubleTapWindow = 0.4;
// Function, Command, Option, Control and Shift: the flags a double tap looks at.
constexpr platform::ModifierFlags kGestureFlags = 0x9E0000;

std::optional<std::int64_t> doubleTapCodeOf(std::string_view token) {
    for (const auto& [name, code] : Shortcut::doubleTaps())
        if (name == token) return code;
    return std::nullopt;
}

platform::ModifierFlags ownFlag(std::string_view token) {
    if (token == "fn") return platform::modifier::function;
    for (const auto& [name, flag] : Shortcut::modifiers())
        if (name == token) return flag;
    return 0;
}
}  // namespace

std::optional<Shortcut> ModifierGesture::update(platform::KeyCode code, platform::ModifierFlags flags, double time) {
    const auto& names = Shortcut::modifierKeyNames();
    auto name = names.find(code);
    if (name == names.end()) {
        reset();
        return std::nullopt;
    }
    auto tapCode = doubleTapCodeOf(name->second);
    auto kept = flags & kGestureFlags;
    if (kept == ownFlag(name->second)) {
        pressed = Mark{code, time};
        return std::nullopt;
    }
    if (kept != 0) {
        reset();
        return std::nullopt;
    }
    // Released: a tap only when this very key went down alone a moment ago.
    if (!pressed || pressed->code != code || time - pressed->time >= kTapLimit) {
        reset();
        return std::nullopt;
    }
    if (released && released->code == code && time - released->time < kDoubleTapWindow) {
        reset();
        return Shortcut{-*tapCode, 0};
    }
    released = Mark{code, time};
    pressed.reset();
    return std::nullopt;
}

ShortcutDispatcher::ShortcutDispatcher(Preferences& preferences, const ActionCatalogue& catalogue,
                                       base::Scheduler& scheduler)
    : preferences_(preferences), catalogue_(catalogue), scheduler_(scheduler) {}

bool ShortcutDispatcher::keyDown(const platform::KeyEvent& event) {
    return dispatch(Shortcut{event.code, event.flags & kShortcutModifierMask}, event.autorepeat);
}

std::optional<std::string> ShortcutDispatcher::boundAction(const Shortcut& shortcut) const {
    const auto& bindings = preferences_.bindings();
    auto it = bindings.find(shortcut);
    if (it == bindings.end()) return std::nullopt;
    return it->second;
}

bool ShortcutDispatcher::hasModifierBindings() const { return preferences_.hasModifierBindings(); }

bool ShortcutDispatcher::dispatch(const Shortcut& shortcut, bool repeating) {
    // A held shortcut's repeats are answered as its first press was, though the action may
    // have changed its mind since (a finish that ended what made it take the key).
    if (repeating && heldPress_ && heldPress_->first == shortcut) return heldPress_->second;
    bool taken = answer(shortcut, repeating);
    if (!repeating) heldPress_ = {shortcut, taken};
    return taken;
}

bool ShortcutDispatcher::answer(const Shortcut& shortcut, bool repeating) {
    const auto& bindings = preferences_.bindings();
    auto it = bindings.find(shortcut);
    if (it == bindings.end()) return false;
    // A copy: an action may rebuild the bindings.
    const std::string id = it->second;

    const Action* action = catalogue_.find(id);
    if (!action) {
        if (reportedMissing_.insert(id).second) base::log("the action \"{}\" is not in this build", id);
        return true;
    }
    if (action->takesKey && !action->takesKey()) return false;
    if (repeating || !action->run) return true;
    if (action->nextTurn) {
        // Looked up again on that turn: the catalogue may have changed by then.
        scheduler_.post([catalogue = &catalogue_, id] {
            if (auto* later = catalogue->find(id); later && later->run) later->run({});
        });
    } else {
        action->run({});
    }
    return true;
}

}  // namespace settings
