#include "platform/linux/PulseSystemAudioCapture.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <chrono>

#include "platform/linux/PulseLoop.h"

namespace platform::linux_desktop {

namespace {

// The sound server answers within this long or counts as absent.
constexpr auto kTimeout = std::chrono::milliseconds(1500);

std::uint64_t monotonicNs() {
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Query {
    pa_threaded_mainloop* loop;
    bool done = false;
    bool found = false;
    std::string name;
    pa_sample_spec spec{};
};

// The default sink's name, or empty (lock held).
std::string defaultSinkLocked(pa_threaded_mainloop* loop, pa_context* context) {
    Query q{loop};
    auto* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && info->default_sink_name) q->name = info->default_sink_name;
            q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!op) return {};
    bool answered = waitLocked(loop, kTimeout, [&] { return q.done; });
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    return answered ? q.name : std::string{};
}

}  // namespace

PulseSystemAudioCapture::PulseSystemAudioCapture(std::string server) : server_(std::move(server)) {}

PulseSystemAudioCapture::~PulseSystemAudioCapture() {
    if (loop_) {
        {
            PulseLock lock(loop_);
            closeLocked();
            onBlock_ = nullptr;
            if (context_) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        }
        pa_threaded_mainloop_stop(loop_);
    }
    closePulse(loop_, context_);
}

bool PulseSystemAudioCapture::connect() {
    if (ready_) return true;
    if (loop_) return false;  // tried once and failed: no sound server
    ready_ = connectPulse(loop_, context_, "Brisklet meeting", server_, kTimeout);
    if (!ready_) return false;
    PulseLock lock(loop_);
    defaultSink_ = defaultSinkLocked(loop_, context_);
    // A new default sink, or a sink gone: the meeting follows the output.
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t, void* data) {
            auto* self = static_cast<PulseSystemAudioCapture*>(data);
            auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->notifyChange();
            } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                // Asked without waiting: this runs on the loop's own thread.
                auto* op = pa_context_get_server_info(
                    c,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* self = static_cast<PulseSystemAudioCapture*>(data);
                        std::string name = info && info->default_sink_name ? info->default_sink_name : "";
                        if (name == self->defaultSink_) return;
                        self->defaultSink_ = name;
                        self->notifyChange();
                    },
                    self);
                if (op) pa_operation_unref(op);
            }
        },
        this);
    auto* op = pa_context_subscribe(
        context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
        nullptr, nullptr);
    if (op) pa_operation_unref(op);
    return true;
}

std::optional<PulseSystemAudioCapture::Monitor> PulseSystemAudioCapture::monitorLocked() {
    std::string sink = defaultSinkLocked(loop_, context_);
    if (sink.empty()) return std::nullopt;
    Query q{loop_};
    auto* op = pa_context_get_sink_info_by_name(
        context_, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info && !q->found && info->monitor_source_name) {
                q->name = info->monitor_source_name;
                q->spec = info->sample_spec;
                q->found = true;
            }
            if (eol || info) q->done = true;
            pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!op) return std::nullopt;
    bool answered = waitLocked(loop_, kTimeout, [&] { return q.done; });
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!answered || !q.found || q.name.empty() || q.spec.rate == 0 || q.spec.channels == 0) return std::nullopt;
    return Monitor{q.name, AudioFormat{AudioFormat::Sample::float32, static_cast<double>(q.spec.rate), q.spec.channels, true}};
}

bool PulseSystemAudioCapture::supported() {
    if (!connect()) return false;
    PulseLock lock(loop_);
    return monitorLocked().has_value();
}

bool PulseSystemAudioCapture::start(BlockHandler onBlock) {
    if (!connect()) return false;
    PulseLock lock(loop_);
    closeLocked();
    onBlock_ = nullptr;
    auto monitor = monitorLocked();
    if (!monitor) return false;
    onBlock_ = std::move(onBlock);
    if (openLocked(*monitor)) return true;
    onBlock_ = nullptr;
    return false;
}

bool PulseSystemAudioCapture::follow() {
    if (!ready_) return false;
    PulseLock lock(loop_);
    if (!onBlock_) return false;
    auto monitor = monitorLocked();
    if (monitor && stream_ && streamSource_ == monitor->name && pa_stream_get_state(stream_) == PA_STREAM_READY)
        return true;
    closeLocked();
    return monitor && openLocked(*monitor);
}

bool PulseSystemAudioCapture::openLocked(const Monitor& monitor) {
    const auto& fmt = monitor.format;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(fmt.sampleRate), static_cast<uint8_t>(fmt.channels)};
    stream_ = pa_stream_new(context_, "Meeting", &spec, nullptr);
    if (!stream_) return false;
    streamFormat_ = fmt;
    streamSource_ = monitor.name;
    pending_.clear();
    pa_stream_set_state_callback(
        stream_,
        [](pa_stream* s, void* data) {
            auto* self = static_cast<PulseSystemAudioCapture*>(data);
            pa_threaded_mainloop_signal(self->loop_, 0);
            // The monitor went with its sink: the meeting looks for the new default output.
            if (s == self->stream_ && pa_stream_get_state(s) == PA_STREAM_FAILED && self->onBlock_) self->notifyChange();
        },
        this);
    pa_stream_set_read_callback(
        stream_, [](pa_stream*, size_t, void* data) { static_cast<PulseSystemAudioCapture*>(data)->readLocked(); },
        this);
    const auto frameBytes = static_cast<uint32_t>(sizeof(float) * static_cast<std::size_t>(fmt.channels));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kBlockFrames) * frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Tied to this monitor: a new default output is followed by reopening, never by a move.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, monitor.name.c_str(), &attr, flags) < 0) {
        closeLocked();
        return false;
    }
    waitLocked(loop_, kTimeout, [&] {
        auto s = pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
        closeLocked();
        return false;
    }
    return true;
}

void PulseSystemAudioCapture::readLocked() {
    if (!stream_) return;
    const auto channels = static_cast<std::size_t>(streamFormat_.channels);
    const double rate = streamFormat_.sampleRate;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream_) > 0) {
        if (pa_stream_peek(stream_, &data, &bytes) < 0) return;
        if (bytes == 0) break;
        if (data) {  // a hole (no data) is dropped
            std::size_t frames = bytes / (sizeof(float) * channels);
            auto now = monotonicNs();
            auto chunkStart = now - static_cast<std::uint64_t>(static_cast<double>(frames) / rate * 1e9);
            if (pending_.empty()) pendingTimeNs_ = chunkStart;
            const auto* samples = static_cast<const float*>(data);
            pending_.insert(pending_.end(), samples, samples + frames * channels);
        }
        pa_stream_drop(stream_);
    }
    const std::size_t blockValues = kBlockFrames * channels;
    std::size_t offset = 0;
    while (pending_.size() - offset >= blockValues) {
        if (onBlock_) onBlock_(AudioBlock{streamFormat_, pending_.data() + offset, kBlockFrames, pendingTimeNs_});
        offset += blockValues;
        pendingTimeNs_ += static_cast<std::uint64_t>(static_cast<double>(kBlockFrames) / rate * 1e9);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PulseSystemAudioCapture::closeLocked() {
    pending_.clear();
    streamSource_.clear();
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseSystemAudioCapture::stop() {
    if (!loop_ || !ready_) return;
    PulseLock lock(loop_);
    closeLocked();
    onBlock_ = nullptr;
}

void PulseSystemAudioCapture::onDefaultOutputChange(std::function<void()> changed) {
    connect();
    std::lock_guard lock(changeMutex_);
    changed_ = std::move(changed);
}

void PulseSystemAudioCapture::notifyChange() {
    std::function<void()> changed;
    {
        std::lock_guard lock(changeMutex_);
        changed = changed_;
    }
    if (changed) changed();
}

}  // namespace platform::linux_desktop
