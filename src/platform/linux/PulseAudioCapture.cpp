#include "platform/linux/PulseAudioCapture.h"

#include "platform/linux/PulseFunctions.h"

#include "platform/linux/PulseLoop.h"

namespace platform::linux_desktop {

PulseAudioCapture::PulseAudioCapture(std::string server)
    : recorder_(std::move(server), PulseRecorder::Follows::defaultSource, "Brisklet dictation", "Dictation") {}

std::optional<AudioFormat> PulseAudioCapture::formatLocked(const std::string& source) {
    if (source.empty()) return std::nullopt;
    struct Query {
        pa_threaded_mainloop* loop;
        bool done = false, found = false, monitor = false;
        pa_sample_spec sampleFormat{};
    } q{recorder_.loop()};
    auto* op = pulse().pa_context_get_source_info_by_name(
        recorder_.context(), source.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && !q->found) {
                q->sampleFormat = info->sample_spec;
                q->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                q->found = true;
            }
            if (eol || info) q->done = true;
            pulse().pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!op) return std::nullopt;
    bool answered = waitLocked(recorder_.loop(), kPulseTimeout, [&] { return q.done; });
    if (!answered) pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    if (!answered || !q.found || q.sampleFormat.rate == 0 || q.sampleFormat.channels == 0) return std::nullopt;
    // A sink's monitor is what the computer plays, not a microphone: with no capture device
    // the server names the monitor as its default source, and dictation would hear the speakers.
    if (q.monitor) return std::nullopt;
    // The server converts the source's own sample type; rate and channels stay the device's.
    return AudioFormat{AudioFormat::Sample::float32, static_cast<double>(q.sampleFormat.rate), q.sampleFormat.channels, true};
}

std::optional<AudioFormat> PulseAudioCapture::format() {
    if (!recorder_.connect()) return std::nullopt;
    PulseLock lock(recorder_.loop());
    return formatLocked(recorder_.defaultDeviceLocked());
}

bool PulseAudioCapture::start(BlockHandler onBlock) {
    if (!recorder_.connect()) return false;
    PulseLock lock(recorder_.loop());
    recorder_.closeLocked();
    std::string source = recorder_.defaultDeviceLocked();
    auto fmt = formatLocked(source);
    if (!fmt) return false;
    return recorder_.openLocked(source, *fmt, std::move(onBlock));
}

void PulseAudioCapture::stop() {
    if (!recorder_.connected()) return;
    PulseLock lock(recorder_.loop());
    recorder_.closeLocked();
}

void PulseAudioCapture::onDeviceChange(std::function<void()> changed) {
    recorder_.connect();
    recorder_.onChange(std::move(changed));
}

MicrophoneState PulseAudioCapture::microphoneState() {
    // No consent to ask for: a source that exists may be recorded. Asked every second while
    // the setup window waits, so the server is asked again only after it announced a new
    // default source or a source came, changed or went.
    if (!recorder_.connect()) return MicrophoneState::unavailable;
    std::lock_guard lock(stateMutex_);
    auto seen = recorder_.announcements();
    if (stateAt_ == seen) return state_;
    state_ = format() ? MicrophoneState::authorised : MicrophoneState::unavailable;
    stateAt_ = seen;
    return state_;
}

}  // namespace platform::linux_desktop
