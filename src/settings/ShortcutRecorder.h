#pragma once
// What the shortcut recorder control does, apart from drawing: it records one combination
// from the keyboard through the coordinator, offers the five modifier double taps as presets
// and clears the shortcut. It writes only its value; its creator decides where the text is
// stored, what counts as valid and where messages appear.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/ShortcutRecorderCoordinator.h"

namespace settings {

class ShortcutRecorder {
public:
    struct Hooks {
        std::function<std::string()> value;
        std::function<void(const std::string&)> setValue;
        // A message refuses the candidate; none accepts it.
        std::function<std::optional<std::string>(const std::string&)> validate;
        // A message to show, or the empty text to clear one shown earlier.
        std::function<void(const std::string&)> onInvalid;
    };

    static constexpr std::string_view kNeedsModifierMessage =
        "Include Super, Alt, or Ctrl (or use a Function key). System shortcuts are reserved.";
    // A click whose own mouse-down ended this recording less than this long ago stops it
    // rather than starting it again.
    static constexpr double kClickAfterCancel = 0.25;

    // (menu title, text) of the double taps offered in the options menu.
    static const std::vector<std::pair<std::string, std::string>>& presets();

    ShortcutRecorder(ShortcutRecorderCoordinator& coordinator, Hooks hooks);
    // The control disappearing ends its recording.
    ~ShortcutRecorder();
    ShortcutRecorder(const ShortcutRecorder&) = delete;
    ShortcutRecorder& operator=(const ShortcutRecorder&) = delete;

    bool recording() const { return recording_; }
    RecorderId id() const { return id_; }
    std::string value() const { return hooks_.value ? hooks_.value() : std::string(); }

    void fieldClicked();
    void startRecording();
    void handleKeyDown(const platform::KeyEvent& event);
    void choosePreset(const std::string& text);
    void clear();

    // Redraw: the recording state or the value changed.
    std::function<void()> onChange;

private:
    void finish();
    void setRecording(bool on);
    void report(const std::string& message) {
        if (hooks_.onInvalid) hooks_.onInvalid(message);
    }
    void write(const std::string& text);

    ShortcutRecorderCoordinator& coordinator_;
    Hooks hooks_;
    RecorderId id_;
    bool recording_ = false;
};

}  // namespace settings
