#pragma once
// The quit guard as a stage of the keyboard hub: it is offered Cmd-Q after dictation and
// before the shortcuts, and forgets a held Cmd-Q whenever keys may have been lost.
#include "keyboard/KeyStage.h"
#include "switcher/QuitGuard.h"

namespace switcher {

class QuitGuardKeys : public keyboard::KeyStage {
public:
    explicit QuitGuardKeys(QuitGuard& guard) : guard_(guard) {}

    bool keyDown(const platform::KeyEvent& e) override { return guard_.keyDown(e.code, e.flags, &e); }
    bool keyUp(const platform::KeyEvent& e) override { return guard_.keyUp(e.code); }
    void hubStopping() override { guard_.reset(); }
    void hookRestored(platform::ModifierFlags) override { guard_.reset(); }
    void addOfferedKeys(std::vector<platform::KeyChord>& keys) const override {
        if (guard_.isEnabled()) keys.push_back({platform::key::q, platform::modifier::command});
    }

private:
    QuitGuard& guard_;
};

}  // namespace switcher
