#pragma once
// The recorder coordinator's hooks inside the Qt program: while a recording runs every key
// press goes to it and no further (not even to key equivalents), every mouse press is
// reported and still delivered, and focus moving to another window, the program going
// inactive or quitting end the recording.
#include <QMetaObject>
#include <QObject>
#include <vector>

#include "settings/ShortcutRecorderCoordinator.h"

namespace settings::ui {

class QtRecordingMonitors final : public QObject, public RecordingMonitors {
    Q_OBJECT
public:
    QtRecordingMonitors() = default;
    ~QtRecordingMonitors() override { remove(); }

    void install(std::function<void(const platform::KeyEvent&)> keyDown, std::function<void()> mouseDown,
                 std::function<void()> focusLost) override;
    void remove() override;
    // Whether focus moving to another window or application ends a recording (on by default).
    void setWatchFocus(bool on) { watchFocus_ = on; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const platform::KeyEvent&)> keyDown_;
    std::function<void()> mouseDown_;
    std::function<void()> focusLost_;
    std::vector<QMetaObject::Connection> connections_;
    bool installed_ = false;
    bool watchFocus_ = true;
};

}  // namespace settings::ui
