/*
 * Routes the events of one keyboard hook through a sorted list of stages and answers whether each
 * key is swallowed. start() installs the hook, which then calls handle(). Three things steer a key
 * before the ordinary offer: recording lets it pass, a mark swallows its next key up, and a stage
 * holding the keyboard gets it alone.
 */
#include "keyboard/KeyboardHub.h"

#include <algorithm>

namespace keyboard {

KeyboardHub::KeyboardHub(platform::KeyboardTap* tap, platform::Trust* trust) : tap_(tap), trust_(trust) {}

KeyboardHub::~KeyboardHub() {
    if (installed_ && tap_) tap_->remove();
}

void KeyboardHub::add(Stage at, KeyStage& stage) {
    // Inserting before the first greater place keeps equals in order of adding: into dictation,
    // shortcuts, switcher, another shortcuts stage goes third.
    auto after = std::find_if(stages_.begin(), stages_.end(), [at](const Entry& e) { return e.at > at; });
    stages_.insert(after, {at, &stage});
}

void KeyboardHub::remove(const KeyStage& stage) {
    std::erase_if(stages_, [&](const Entry& e) { return e.stage == &stage; });
}

// The copy holds plain pointers, so a stage removed during a round may still be called in it and
// must live until the round ends.
std::vector<KeyStage*> KeyboardHub::ordered() const {
    std::vector<KeyStage*> out;
    out.reserve(stages_.size());
    for (auto& e : stages_) out.push_back(e.stage);
    return out;
}

KeyStage* KeyboardHub::holder() const {
    for (auto& e : stages_)
        if (e.stage->holdsKeyboard()) return e.stage;
    return nullptr;
}

bool KeyboardHub::trusted() const { return trust_ && trust_->isTrusted(); }

void KeyboardHub::start() {
    if (installed_ || !trusted() || !tap_) return;
    // A callback that runs after the hub is gone finds the token expired and touches no member;
    // the key then passes.
    std::weak_ptr<int> alive = alive_;
    bool ok = tap_->install([this, alive](const platform::KeyEvent& e) { return !alive.expired() && handle(e); },
                            [this, alive] {
                                if (!alive.expired()) tapDisabled();
                            });
    if (!ok) return;
    // Set before refreshOfferedKeys(), which does nothing while this is false.
    installed_ = true;
    for (auto* stage : ordered()) stage->hookInstalled();
    refreshOfferedKeys();
}

void KeyboardHub::stop() {
    for (auto* stage : ordered()) stage->hubStopping();
    if (installed_ && tap_) tap_->remove();
    installed_ = false;
    swallowedKeyUps_.clear();
}

void KeyboardHub::reenableTap() {
    if (installed_ && tap_) tap_->reenable();
}

void KeyboardHub::setRecordingShortcut(bool on) {
    // Set before the refresh, which then hands over an empty list and so gives up the grabbed
    // keys.
    recording_ = on;
    refreshOfferedKeys();
    if (on)
        for (auto* stage : ordered()) stage->recordingStarted();
}

void KeyboardHub::refreshOfferedKeys() {
    if (!installed_ || !tap_) return;
    std::vector<platform::KeyChord> keys;
    if (!recording_)
        for (auto* stage : ordered()) stage->addOfferedKeys(keys);
    tap_->setOfferedKeys(std::move(keys));
    auto refused = tap_->refusedKeys();
    for (auto* stage : ordered()) stage->offeredKeysRefused(refused);
}

bool KeyboardHub::handle(const platform::KeyEvent& e) {
    switch (e.kind) {
        case platform::KeyEventKind::Down:
            return keyDown(e);
        case platform::KeyEventKind::Up:
            return keyUp(e);
        case platform::KeyEventKind::FlagsChanged:
            // Modifier changes reach every stage, also while recording: a hold-to-talk chord
            // released then still ends its recording.
            for (auto* stage : ordered()) stage->flagsChanged(e);
            return false;
    }
    return false;
}

bool KeyboardHub::keyDown(const platform::KeyEvent& e) {
    if (recording_) return false;
    for (auto* stage : ordered()) stage->keyPressed(e);
    if (auto* held = holder()) return held->keyDown(e);
    // A mark left from an earlier press would swallow this press's key up.
    swallowedKeyUps_.erase(e.code);
    for (auto* stage : ordered())
        if (stage->keyDown(e)) return true;
    return false;
}

bool KeyboardHub::keyUp(const platform::KeyEvent& e) {
    if (recording_) return false;
    // One key up uses the mark up, even while a stage holds the keyboard.
    if (swallowedKeyUps_.erase(e.code) > 0) return true;
    if (auto* held = holder()) return held->keyUp(e);
    for (auto* stage : ordered())
        if (stage->keyUp(e)) return true;
    return false;
}

void KeyboardHub::tapDisabled() {
    reenableTap();
    // The marked keys may have gone up unseen during the gap.
    swallowedKeyUps_.clear();
    auto flags = tap_ ? tap_->currentFlags() : 0;
    for (auto* stage : ordered()) stage->hookRestored(flags);
}

}  // namespace keyboard
