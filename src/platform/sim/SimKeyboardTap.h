#pragma once
// A keyboard hook that tests drive: `press`, `release` and `setFlags` deliver events and
// report whether the handler swallowed them.
#include <algorithm>

#include "platform/KeyboardTap.h"

namespace platform::sim {

class SimKeyboardTap final : public KeyboardTap {
public:
    bool available() const override { return canInstall; }
    bool install(Handler handler, std::function<void()> disabled) override {
        if (!canInstall) return false;
        handler_ = std::move(handler);
        disabled_ = std::move(disabled);
        enabled = true;
        return true;
    }
    void remove() override {
        handler_ = nullptr;
        disabled_ = nullptr;
        held = false;
    }
    bool installed() const override { return static_cast<bool>(handler_); }
    void reenable() override { enabled = true; }
    ModifierFlags currentFlags() const override { return flags; }
    bool secureInputActive() const override { return secureInput; }
    std::optional<Pid> secureInputHolder() const override { return secureHolder; }
    void holdKeyboard(bool hold) override { held = hold; }
    void setOfferedKeys(std::vector<KeyChord> keys) override {
        offered = std::move(keys);
        ++offerings;
    }
    std::vector<KeyChord> refusedKeys() const override {
        std::vector<KeyChord> out;
        if (!handler_) return out;
        for (auto& k : offered)
            if (std::ranges::find(heldElsewhere, k) != heldElsewhere.end()) out.push_back(k);
        return out;
    }
    bool enableSystemSwitcherHotKeys() override {
        if (!hasHotKeySwitch) return false;
        ++hotKeysEnabledCount;
        return true;
    }

    // A key down with the modifiers held now (`flags` also becomes the session state).
    bool press(KeyCode code, ModifierFlags withFlags, bool autorepeat = false, std::string characters = {}) {
        flags = withFlags;
        return deliver({KeyEventKind::Down, code, withFlags, autorepeat, std::move(characters)});
    }
    bool release(KeyCode code) { return deliver({KeyEventKind::Up, code, flags, false, {}}); }
    // A modifier change: the new state of all modifiers.
    bool setFlags(ModifierFlags newFlags, KeyCode code = 0) {
        flags = newFlags;
        return deliver({KeyEventKind::FlagsChanged, code, newFlags, false, {}});
    }
    // The system switched the hook off (too slow, or user input).
    void disable() {
        enabled = false;
        if (disabled_) disabled_();
    }
    bool deliver(const KeyEvent& e) { return handler_ && enabled && handler_(e); }

    bool canInstall = true;
    bool enabled = false;
    bool held = false;
    std::vector<KeyChord> offered;
    int offerings = 0;  // how often the keys were offered anew
    // Keys another program has taken: offered, they are refused.
    std::vector<KeyChord> heldElsewhere;
    ModifierFlags flags = 0;
    bool secureInput = false;
    std::optional<Pid> secureHolder;
    bool hasHotKeySwitch = true;
    int hotKeysEnabledCount = 0;

private:
    Handler handler_;
    std::function<void()> disabled_;
};

}  // namespace platform::sim
