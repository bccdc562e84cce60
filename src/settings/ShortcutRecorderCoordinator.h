#pragma once
// The one coordinator behind every shortcut recorder: at most one recording runs in the whole
// program; while it runs every key down inside the program goes to the recording control and
// no further, the keyboard hub lets keys pass, and a click, another window, another
// application or quitting ends it.
#include <cstdint>
#include <functional>
#include <optional>

#include "base/Clock.h"
#include "platform/Keys.h"

namespace settings {

using RecorderId = std::uint64_t;

// The program's own event hooks while a recording runs (the Qt views provide them): a monitor
// that receives and swallows every key down inside the program, one that sees every mouse
// down and lets it pass, and the observers of a window resigning key, the program resigning
// active and the program quitting.
class RecordingMonitors {
public:
    virtual ~RecordingMonitors() = default;
    virtual void install(std::function<void(const platform::KeyEvent&)> keyDown, std::function<void()> mouseDown,
                         std::function<void()> focusLost) = 0;
    virtual void remove() = 0;
};

class ShortcutRecorderCoordinator {
public:
    struct MouseCancel {
        RecorderId id = 0;
        double time = 0;  // seconds of monotonic time
    };

    explicit ShortcutRecorderCoordinator(const base::Clock& clock) : clock_(clock) {}
    ShortcutRecorderCoordinator(const ShortcutRecorderCoordinator&) = delete;
    ShortcutRecorderCoordinator& operator=(const ShortcutRecorderCoordinator&) = delete;
    ~ShortcutRecorderCoordinator();

    // Ends any running recording (its stop callback runs first), then makes this one active.
    void begin(RecorderId id, std::function<void(const platform::KeyEvent&)> onKeyDown, std::function<void()> onStop);
    // Ends the recording with this id (or any recording without one). A stop with nothing
    // active still clears the hub's flag.
    void stop(std::optional<RecorderId> id = std::nullopt);

    bool isRecording() const { return activeId_.has_value(); }
    std::optional<RecorderId> activeId() const { return activeId_; }
    // The recording that a mouse click last ended; never cleared.
    std::optional<MouseCancel> lastMouseCancel() const { return lastMouseCancel_; }
    double uptime() const { return base::seconds(clock_.now().time_since_epoch()); }

    void setMonitors(RecordingMonitors* monitors) { monitors_ = monitors; }
    // The keyboard hub's recording flag (wired by the settings runtime when it has a hub); the
    // hub ends any session that holds the keyboard when a recording starts.
    std::function<void(bool)> setHubRecording;

    // What the monitors report.
    void keyDown(const platform::KeyEvent& event);
    void mouseDown();
    void focusLost();

    // A fresh identifier for a recording control.
    static RecorderId newRecorderId();

private:
    const base::Clock& clock_;
    RecordingMonitors* monitors_ = nullptr;
    bool monitorsInstalled_ = false;
    std::optional<RecorderId> activeId_;
    std::function<void(const platform::KeyEvent&)> activeOnKeyDown_;
    std::function<void()> activeOnStop_;
    std::optional<MouseCancel> lastMouseCancel_;
};

}  // namespace settings
