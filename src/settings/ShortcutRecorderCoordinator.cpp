/*
 * Keeps at most one recording active and routes the monitors' events to it. Beginning, a click,
 * lost focus and the control itself all end a recording through stop(), which removes the
 * monitors, lowers the hub's flag and tells the old owner.
 */
#include "settings/ShortcutRecorderCoordinator.h"

#include <atomic>

namespace settings {

ShortcutRecorderCoordinator::~ShortcutRecorderCoordinator() {
    // The installed callbacks capture this object.
    if (monitorsInstalled_ && monitors_) monitors_->remove();
}

RecorderId ShortcutRecorderCoordinator::newRecorderId() {
    // Counting from 1 keeps 0, the default in MouseCancel, from naming a recorder.
    static std::atomic<RecorderId> next{1};
    return next++;
}

void ShortcutRecorderCoordinator::begin(RecorderId id, std::function<void(const platform::KeyEvent&)> onKeyDown,
                                        std::function<void()> onStop) {
    // Must come before the new callbacks are stored, or it would drop them.
    stop();
    activeId_ = id;
    activeOnKeyDown_ = std::move(onKeyDown);
    activeOnStop_ = std::move(onStop);
    if (setHubRecording) setHubRecording(true);
    if (monitors_) {
        monitors_->install([this](const platform::KeyEvent& e) { keyDown(e); }, [this] { mouseDown(); },
                           [this] { focusLost(); });
        monitorsInstalled_ = true;
    }
}

void ShortcutRecorderCoordinator::stop(std::optional<RecorderId> id) {
    // A control that ends late cannot stop a recording that another has begun since.
    if (id && activeId_ != id) return;
    if (monitorsInstalled_ && monitors_) monitors_->remove();
    monitorsInstalled_ = false;
    if (setHubRecording) setHubRecording(false);
    activeId_.reset();
    activeOnKeyDown_ = nullptr;
    // Last, so the callback sees the coordinator idle and may begin anew.
    auto onStop = std::move(activeOnStop_);
    activeOnStop_ = nullptr;
    if (onStop) onStop();
}

void ShortcutRecorderCoordinator::keyDown(const platform::KeyEvent& event) {
    // A copy: the handler may end this recording and begin another.
    if (auto handler = activeOnKeyDown_) handler(event);
}

void ShortcutRecorderCoordinator::mouseDown() {
    if (!activeId_) return;
    // Noted before stopping, which clears the active identifier.
    lastMouseCancel_ = MouseCancel{*activeId_, uptime()};
    stop();
}

void ShortcutRecorderCoordinator::focusLost() { stop(); }

}  // namespace settings
