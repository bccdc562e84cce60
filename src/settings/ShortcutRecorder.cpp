/*
 * Records one key combination for a control and hands it out as text through the hooks. Key downs
 * arrive from the coordinator, which also calls back when a recording ends for some other reason,
 * such as a click. A refused key is reported and leaves the recording running; an accepted,
 * clearing or cancelling key ends it.
 */
#include "settings/ShortcutRecorder.h"

#include "settings/Shortcut.h"

namespace settings {

namespace {
constexpr platform::KeyCode kDelete = 51;
constexpr platform::KeyCode kForwardDelete = 117;
constexpr platform::KeyCode kEscape = 53;
}  // namespace

const std::vector<std::pair<std::string, std::string>>& ShortcutRecorder::presets() {
    static const std::vector<std::pair<std::string, std::string>> list{
        {"Double-tap Fn", "fn+fn"},         {"Double-tap Ctrl", "ctrl+ctrl"}, {"Double-tap Alt", "opt+opt"},
        {"Double-tap Shift", "shift+shift"}, {"Double-tap Super", "cmd+cmd"}};
    return list;
}

ShortcutRecorder::ShortcutRecorder(ShortcutRecorderCoordinator& coordinator, Hooks hooks)
    : coordinator_(coordinator), hooks_(std::move(hooks)), id_(ShortcutRecorderCoordinator::newRecorderId()) {}

ShortcutRecorder::~ShortcutRecorder() {
    // Stopping calls back into setRecording(), which would otherwise notify a control that is
    // going away.
    onChange = nullptr;
    coordinator_.stop(id_);
}

void ShortcutRecorder::setRecording(bool on) {
    // One ending can arrive twice, from the coordinator's callback and from the caller itself; the
    // second changes nothing and causes no redraw.
    if (recording_ == on) return;
    recording_ = on;
    if (onChange) onChange();
}

void ShortcutRecorder::write(const std::string& text) {
    if (hooks_.setValue) hooks_.setValue(text);
    if (onChange) onChange();
}

void ShortcutRecorder::startRecording() {
    setRecording(true);
    report("");
    coordinator_.begin(
        id_, [this](const platform::KeyEvent& e) { handleKeyDown(e); }, [this] { setRecording(false); });
}

void ShortcutRecorder::fieldClicked() {
    if (recording_) {
        report("");
        coordinator_.stop(id_);
        setRecording(false);
        return;
    }
    // The mouse-down has already ended the recording by the time its click arrives here. A click
    // 0.1 s after that is ignored, so the field stays stopped; one 0.3 s after it starts a new
    // recording.
    if (auto cancel = coordinator_.lastMouseCancel();
        cancel && cancel->id == id_ && coordinator_.uptime() - cancel->time < kClickAfterCancel)
        return;
    startRecording();
}

void ShortcutRecorder::finish() {
    report("");
    coordinator_.stop(id_);
    setRecording(false);
}

void ShortcutRecorder::handleKeyDown(const platform::KeyEvent& event) {
    auto mods = event.flags & kShortcutModifierMask;
    // Only the bare key clears the shortcut; with a modifier held it goes through the checks below
    // as a candidate.
    if ((event.code == kDelete || event.code == kForwardDelete) && mods == 0) {
        write("");
        finish();
        return;
    }
    if (event.code == kEscape && mods == 0) {
        finish();
        return;
    }
    // Asked before the general check, so a reserved combination gets its own reason instead of the
    // hint about modifiers.
    if (auto reason = Shortcut::dangerousSystemShortcutReason(event.code, mods)) {
        report(*reason);
        return;
    }
    auto text = Shortcut::canonical(event.code, mods);
    if (!text) {
        report(std::string(kNeedsModifierMessage));
        return;
    }
    if (hooks_.validate) {
        if (auto message = hooks_.validate(*text)) {
            report(*message);
            return;
        }
    }
    write(*text);
    finish();
}

void ShortcutRecorder::choosePreset(const std::string& text) {
    // The recording ends even if the preset is then refused; the refusal is reported afterwards
    // and stays visible.
    coordinator_.stop(id_);
    setRecording(false);
    if (hooks_.validate) {
        if (auto message = hooks_.validate(text)) {
            report(*message);
            return;
        }
    }
    write(text);
    report("");
}

void ShortcutRecorder::clear() {
    coordinator_.stop(id_);
    setRecording(false);
    write("");
    report("");
}

}  // namespace settings
