#pragma once
// The program's one keyboard hook, and the order in which its keys are offered.
//
// Subsystems add stages (dictation, the quit guard, the shortcuts, the copy hook, the
// switcher); the hub itself knows none of them. For every key down the hub offers the key to
// the stages in their order until one takes it; the key is then swallowed. While a stage
// holds the keyboard (a switching session) every key belongs to it. While a shortcut is
// being recorded every key passes to the recorder's window and nothing is grabbed.
//
// The hook needs the user's trust; without it the hub stays off. When the system switches
// the hook off, the hub turns it back on and tells the stages what they may have missed.
#include <memory>
#include <set>
#include <vector>

#include "keyboard/KeyStage.h"
#include "platform/KeyboardTap.h"
#include "platform/Trust.h"

namespace keyboard {

class KeyboardHub {
public:
    // `tap` absent: no hook, every stage stays idle.
    KeyboardHub(platform::KeyboardTap* tap, platform::Trust* trust);
    ~KeyboardHub();
    KeyboardHub(const KeyboardHub&) = delete;
    KeyboardHub& operator=(const KeyboardHub&) = delete;

    void add(Stage at, KeyStage& stage);
    void remove(const KeyStage& stage);

    // Makes the hook, when trusted and not made yet.
    void start();
    // Tells the stages, then removes the hook.
    void stop();
    bool hasTap() const { return installed_; }
    void reenableTap();
    bool trusted() const;
    platform::KeyboardTap* tap() const { return tap_; }

    // What the hook calls: true to swallow.
    bool handle(const platform::KeyEvent& event);
    // What the hook calls when the system switched it off.
    void tapDisabled();

    // While a shortcut is recorded every key passes, and no key is grabbed; a stage's session
    // in progress ends when the recording starts.
    void setRecordingShortcut(bool on);
    bool recordingShortcut() const { return recording_; }
    // Asks the stages again which presses must be grabbed.
    void refreshOfferedKeys();

    // The key up of this key is swallowed (its key down ended a session, and the up must not
    // reach the application). A new key down of it outside a held keyboard clears the mark.
    void swallowKeyUp(platform::KeyCode code) { swallowedKeyUps_.insert(code); }
    const std::set<platform::KeyCode>& swallowedKeyUps() const { return swallowedKeyUps_; }
    // Forgets every mark: the keys went up where the hook could not see them (sleep, lock).
    void forgetSwallowedKeyUps() { swallowedKeyUps_.clear(); }
    // True while some stage holds the whole keyboard.
    bool keyboardHeld() const { return holder() != nullptr; }

private:
    struct Entry {
        Stage at;
        KeyStage* stage;
    };
    KeyStage* holder() const;
    bool keyDown(const platform::KeyEvent& e);
    bool keyUp(const platform::KeyEvent& e);
    // The stages in order, copied: a stage may add or remove stages while it runs.
    std::vector<KeyStage*> ordered() const;

    platform::KeyboardTap* tap_;
    platform::Trust* trust_;
    std::vector<Entry> stages_;
    bool installed_ = false;
    bool recording_ = false;
    std::set<platform::KeyCode> swallowedKeyUps_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace keyboard
