/*
 * Captures what the computer plays by recording the monitor source of the default sink. start
 * finds that monitor, opens the recorder on it and keeps the handler in wanted_; follow uses the
 * kept handler to reopen on the new monitor after the default output has changed; stop forgets it.
 * Each takes the loop's lock for its whole run.
 */
#include "platform/linux/PulseSystemAudioCapture.h"

#include "platform/linux/PulseFunctions.h"

#include "platform/linux/PulseLoop.h"

namespace platform::linux_desktop {

PulseSystemAudioCapture::PulseSystemAudioCapture(std::string server)
    : recorder_(std::move(server), PulseRecorder::Follows::defaultSink, "Brisklet meeting", "Meeting") {}

// Asks two questions in a row, the default sink's name and then that sink's details, so it can
// take up to twice kPulseTimeout, 3 seconds.
std::optional<PulseSystemAudioCapture::Monitor> PulseSystemAudioCapture::monitorLocked() {
    std::string sink = recorder_.defaultDeviceLocked();
    if (sink.empty()) return std::nullopt;
    struct Query {
        pa_threaded_mainloop* loop;
        bool done = false, found = false;
        std::string name;
        pa_sample_spec sampleFormat{};
    } q{recorder_.loop()};
    auto* op = pulse().pa_context_get_sink_info_by_name(
        recorder_.context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && !q->found && info->monitor_source_name) {
                q->name = info->monitor_source_name;
                q->sampleFormat = info->sample_spec;
                q->found = true;
            }
            // eol is nonzero at the end of the list and on an error, so an unknown sink also ends
            // the wait, with found still false.
            if (eol || info) q->done = true;
            pulse().pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!op) return std::nullopt;
    bool answered = waitLocked(recorder_.loop(), kPulseTimeout, [&] { return q.done; });
    if (!answered) pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    if (!answered || !q.found || q.name.empty() || q.sampleFormat.rate == 0 || q.sampleFormat.channels == 0) return std::nullopt;
    return Monitor{q.name, AudioFormat{AudioFormat::Sample::float32, static_cast<double>(q.sampleFormat.rate), q.sampleFormat.channels, true}};
}

bool PulseSystemAudioCapture::supported() {
    if (!recorder_.connect()) return false;
    PulseLock lock(recorder_.loop());
    return monitorLocked().has_value();
}

bool PulseSystemAudioCapture::start(BlockHandler onBlock) {
    if (!recorder_.connect()) return false;
    PulseLock lock(recorder_.loop());
    recorder_.closeLocked();
    wanted_ = nullptr;
    auto monitor = monitorLocked();
    if (!monitor || !recorder_.openLocked(monitor->name, monitor->format, onBlock)) return false;
    // Kept only once the stream is ready: after a failed start, follow has nothing to reopen.
    wanted_ = std::move(onBlock);
    return true;
}

bool PulseSystemAudioCapture::follow() {
    if (!recorder_.connected()) return false;
    PulseLock lock(recorder_.loop());
    if (!wanted_) return false;
    auto monitor = monitorLocked();
    // The default may have come back to the same sink, and a stream that still records its monitor
    // goes on without a gap.
    if (monitor && recorder_.recordingLocked(monitor->name)) return true;
    recorder_.closeLocked();
    // Passes a copy, so when reopening fails wanted_ remains and a later call can try again.
    return monitor && recorder_.openLocked(monitor->name, monitor->format, wanted_);
}

void PulseSystemAudioCapture::stop() {
    if (!recorder_.connected()) return;
    PulseLock lock(recorder_.loop());
    recorder_.closeLocked();
    wanted_ = nullptr;
}

void PulseSystemAudioCapture::onDefaultOutputChange(std::function<void()> changed) {
    // Connects now, since changes are announced only over a connection, even before any recording.
    // The handler is stored whether or not a server answered.
    recorder_.connect();
    recorder_.onChange(std::move(changed));
}

}  // namespace platform::linux_desktop
