#include "settings/ShortcutDispatcher.h"

#include "settings/Preferences.h"
#include "settings/Toolbox.h"
#include "switcher/WindowPreferences.h"

namespace settings {

namespace {
// A tap is a press shorter than this.
constexpr double kTapLimit = 0.28;
// The second tap must end this soon after the first.
constexpr double kDoubleTapWindow = 0.4;
// Function, Command, Option, Control and Shift: the flags a double tap looks at.
constexpr platform::ModifierFlags kGestureFlags = 0x9E0000;
constexpr const char* kManualSession = "Manual session";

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

ShortcutDispatcher::ShortcutDispatcher(Preferences& preferences, Toolbox& toolbox, const base::Defaults& defaults,
                                       base::Scheduler& scheduler)
    : preferences_(preferences), toolbox_(toolbox), defaults_(defaults), scheduler_(scheduler) {}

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

void ShortcutDispatcher::later(const std::function<void()>& action) {
    if (action) scheduler_.post(action);
}

bool ShortcutDispatcher::dispatch(const Shortcut& shortcut, bool repeating) {
    const auto& bindings = preferences_.bindings();
    auto it = bindings.find(shortcut);
    if (it == bindings.end()) return false;
    // A copy: an action may rebuild the bindings.
    const std::string id = it->second;

    if (auto tool = desktopToolForIdentifier(id)) {
        if (!toolbox_.isEnabled(*tool)) return false;
        if (!repeating) {
            Toolbox* toolbox = &toolbox_;
            DesktopTool which = *tool;
            scheduler_.post([toolbox, which] { toolbox->open(which); });
        }
        return true;
    }
    if (id == "dictate") return false;
    if (id == "palette") {
        if (!repeating) {
            auto actions = actions_;
            scheduler_.post([actions] {
                if (actions.paletteOpen && actions.paletteOpen()) {
                    if (actions.dismissPalette) actions.dismissPalette();
                } else if (actions.openPalette) {
                    actions.openPalette();
                }
            });
        }
        return true;
    }
    if (id == "awake") {
        if (!repeating) {
            if (actions_.keepAwakeActive && actions_.keepAwakeActive()) {
                if (actions_.stopKeepAwake) actions_.stopKeepAwake();
            } else if (actions_.startKeepAwake) {
                actions_.startKeepAwake(kManualSession);
            }
        }
        return true;
    }
    if (id == "display") {
        if (!repeating && actions_.toggleKeepDisplayAwake) actions_.toggleKeepDisplayAwake();
        return true;
    }
    struct Deferred {
        const char* id;
        std::function<void()> ShortcutActions::*action;
    };
    static constexpr Deferred deferred[] = {
        {"layouts", &ShortcutActions::showLayoutMenu},  {"ocr", &ShortcutActions::captureText},
        {"colorPicker", &ShortcutActions::pickColor},   {"plainPaste", &ShortcutActions::pastePlainText},
        {"mediaStudio", &ShortcutActions::openMediaStudio}};
    for (const auto& d : deferred) {
        if (id != d.id) continue;
        if (!repeating) later(actions_.*(d.action));
        return true;
    }
    // Everything else is a snap action or a custom layout.
    if (!switcher::WindowPreferences(defaults_).snapShortcuts()) return false;
    if (!repeating && actions_.snap) actions_.snap(id);
    return true;
}

}  // namespace settings
