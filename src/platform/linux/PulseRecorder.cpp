/*
 * Records one source over a libpulse connection and hands it on in blocks of a fixed size. connect
 * makes the loop and context and subscribes to the server's events; openLocked then makes a stream
 * whose read callback runs readLocked on the loop's thread, which gathers samples in pending_ and
 * passes whole blocks to the handler. Stream state is shared between the caller's thread and the
 * loop's under the loop's lock, so connect has to succeed before the methods ending in Locked are
 * used. The change handler has a mutex of its own.
 */
#include "platform/linux/PulseRecorder.h"

#include "platform/linux/PulseFunctions.h"
#include <time.h>

#include "platform/linux/PulseLoop.h"

namespace platform::linux_desktop {

namespace {

std::uint64_t monotonicNs() {
    struct timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The seconds are widened before the multiplication, so it is done in 64 bits whatever the
    // size of time_t: 3 s and 5 ns give 3000000005.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The name belongs to libpulse and lasts only as long as the callback that received info, so
// callers copy it. It is null when the query failed or the server gave no such name.
const char* defaultName(const pa_server_info* info, PulseRecorder::Follows follows) {
    if (!info) return nullptr;
    return follows == PulseRecorder::Follows::defaultSource ? info->default_source_name : info->default_sink_name;
}

}  // namespace

PulseRecorder::PulseRecorder(std::string server, Follows follows, std::string clientName, std::string streamName)
    : server_(std::move(server)),
      follows_(follows),
      clientName_(std::move(clientName)),
      streamName_(std::move(streamName)) {}

PulseRecorder::~PulseRecorder() {
    if (loop_) {
        {
            // The callbacks hold a bare pointer to this object, so they are taken off under the
            // lock, while none of them can be running.
            PulseLock lock(loop_);
            closeLocked();
            if (context_) pulse().pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        }
        // Called with the lock released: stopping waits for the loop's thread, which may need the
        // lock to finish.
        pulse().pa_threaded_mainloop_stop(loop_);
    }
    closePulse(loop_, context_);
}

bool PulseRecorder::connect() {
    if (ready_) return true;
    if (loop_) return false;  // tried once and failed: no sound server
    ready_ = connectPulse(loop_, context_, clientName_.c_str(), server_, kPulseTimeout);
    if (!ready_) return false;
    PulseLock lock(loop_);
    // Read before the callback below is set, so that the first server event has a name to be
    // compared with.
    defaultDevice_ = defaultDeviceLocked();
    // A new default device, or a device of that kind gone: the owner looks again.
    pulse().pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t, void* data) {
            auto* self = static_cast<PulseRecorder*>(data);
            // Counted ahead of the filter below, so a device that was added or altered raises the
            // number too, without a call to the owner.
            self->announcements_.fetch_add(1);
            // The event packs what it concerns and what happened into one number, and a sink's
            // facility is 0, so the parts are compared for equality, not tested as bits. A removed
            // sink is 0x20: facility 0x00, kind 0x20.
            auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            auto devices = self->follows_ == Follows::defaultSource ? PA_SUBSCRIPTION_EVENT_SOURCE
                                                                    : PA_SUBSCRIPTION_EVENT_SINK;
            if (facility == devices && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                self->notifyChange();
            } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                // Asked without waiting: this runs on the loop's own thread.
                auto* op = pulse().pa_context_get_server_info(
                    c,
                    [](pa_context*, const pa_server_info* info, void* data) {
                        auto* self = static_cast<PulseRecorder*>(data);
                        const char* found = defaultName(info, self->follows_);
                        std::string name = found ? found : "";
                        // Server events also come for other reasons than a new default. An answer
                        // without a name counts as the empty name, so losing the default is a
                        // change as well.
                        if (name == self->defaultDevice_) return;
                        self->defaultDevice_ = name;
                        self->notifyChange();
                    },
                    self);
                if (op) pulse().pa_operation_unref(op);
            }
        },
        this);
    auto devices = follows_ == Follows::defaultSource ? PA_SUBSCRIPTION_MASK_SOURCE : PA_SUBSCRIPTION_MASK_SINK;
    auto* op = pulse().pa_context_subscribe(context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | devices),
                                    nullptr, nullptr);
    if (op) pulse().pa_operation_unref(op);
    return true;
}

// Sends the query and waits for its callback, letting go of the lock in between. It can't be used
// from the loop's own thread, which is the one that delivers the answer.
std::string PulseRecorder::defaultDeviceLocked() {
    struct Query {
        pa_threaded_mainloop* loop;
        Follows follows;
        bool done = false;
        std::string name;
    } q{loop_, follows_};
    auto* op = pulse().pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            if (const char* found = defaultName(info, q->follows)) q->name = found;
            q->done = true;
            pulse().pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
    if (!op) return {};
    bool answered = waitLocked(loop_, kPulseTimeout, [&] { return q.done; });
    // The callback writes to q on this stack frame, so a late answer must be cancelled before
    // returning.
    if (!answered) pulse().pa_operation_cancel(op);
    pulse().pa_operation_unref(op);
    return answered ? q.name : std::string{};
}

bool PulseRecorder::openLocked(const std::string& source, const AudioFormat& format,
                               AudioCapture::BlockHandler onBlock) {
    closeLocked();
    pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(format.sampleRate),
                        static_cast<uint8_t>(format.channels)};
    stream_ = pulse().pa_stream_new(context_, streamName_.c_str(), &sampleFormat, nullptr);
    if (!stream_) return false;
    streamFormat_ = format;
    streamSource_ = source;
    // Set before the stream connects: the wait below lets go of the lock, and samples may arrive
    // during it.
    onBlock_ = std::move(onBlock);
    pulse().pa_stream_set_state_callback(
        stream_,
        [](pa_stream* s, void* data) {
            auto* self = static_cast<PulseRecorder*>(data);
            pulse().pa_threaded_mainloop_signal(self->loop_, 0);
            // A stream that breaks while recording (its source unloaded): the owner reopens.
            if (s == self->stream_ && pulse().pa_stream_get_state(s) == PA_STREAM_FAILED && self->onBlock_) self->notifyChange();
        },
        this);
    pulse().pa_stream_set_read_callback(
        stream_, [](pa_stream*, size_t, void* data) { static_cast<PulseRecorder*>(data)->readLocked(); }, this);
    const auto frameBytes = static_cast<uint32_t>(sizeof(float) * static_cast<std::size_t>(format.channels));
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    // Asks for one block at a time: 2048 frames of 2 channels are 2048 * 8 = 16384 bytes. The
    // server may still send other sizes, which is why readLocked regroups them.
    attr.fragsize = static_cast<uint32_t>(AudioCapture::kBlockFrames) * frameBytes;
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    // Tied to this source: a new default is followed by reopening, never by a move.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pulse().pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
        closeLocked();
        return false;
    }
    waitLocked(loop_, kPulseTimeout, [&] {
        auto s = pulse().pa_stream_get_state(stream_);
        return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (pulse().pa_stream_get_state(stream_) != PA_STREAM_READY) {
        closeLocked();
        return false;
    }
    return true;
}

bool PulseRecorder::recordingLocked(const std::string& source) const {
    return stream_ && streamSource_ == source && pulse().pa_stream_get_state(stream_) == PA_STREAM_READY;
}

// Runs on the loop's thread with its lock held, so the handler must not wait for the server, nor
// close the stream, which would clear pending_ under the loop below.
void PulseRecorder::readLocked() {
    if (!stream_) return;
    const auto channels = static_cast<std::size_t>(streamFormat_.channels);
    const double rate = streamFormat_.sampleRate;
    const void* data = nullptr;
    size_t bytes = 0;
    while (pulse().pa_stream_readable_size(stream_) > 0) {
        if (pulse().pa_stream_peek(stream_, &data, &bytes) < 0) return;
        if (bytes == 0) break;
        if (data) {  // a hole (no data) is dropped
            std::size_t frames = bytes / (sizeof(float) * channels);
            auto now = monotonicNs();
            // The chunk's last frame is taken to be as old as this read: 480 frames at 48000 Hz
            // put the first one 10 ms earlier. Used only when nothing is pending; otherwise the
            // time moves on by whole blocks.
            auto chunkStart = now - static_cast<std::uint64_t>(static_cast<double>(frames) / rate * 1e9);
            if (pending_.empty()) pendingTimeNs_ = chunkStart;
            const auto* samples = static_cast<const float*>(data);
            pending_.insert(pending_.end(), samples, samples + frames * channels);
        }
        pulse().pa_stream_drop(stream_);
    }
    const std::size_t frames = AudioCapture::kBlockFrames;
    const std::size_t blockValues = frames * channels;
    std::size_t offset = 0;
    // With 5000 stereo frames pending (10000 values), blocks start at 0 and 4096 and 1808 values
    // stay for the next read. The handler's pointer leads into pending_ and holds only during the
    // call.
    while (pending_.size() - offset >= blockValues) {
        if (onBlock_) onBlock_(AudioBlock{streamFormat_, pending_.data() + offset, frames, pendingTimeNs_});
        offset += blockValues;
        pendingTimeNs_ += static_cast<std::uint64_t>(static_cast<double>(frames) / rate * 1e9);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PulseRecorder::closeLocked() {
    onBlock_ = nullptr;
    pending_.clear();
    streamSource_.clear();
    if (!stream_) return;
    // Taken off before disconnecting, so that ending the stream here does not reach the callbacks.
    pulse().pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse().pa_stream_disconnect(stream_);
    pulse().pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseRecorder::onChange(std::function<void()> changed) {
    std::lock_guard lock(changeMutex_);
    changed_ = std::move(changed);
}

void PulseRecorder::notifyChange() {
    std::function<void()> changed;
    {
        std::lock_guard lock(changeMutex_);
        // Copied so that the handler runs without the mutex and may itself call onChange. A
        // handler just replaced can therefore still be running.
        changed = changed_;
    }
    if (changed) changed();
}

}  // namespace platform::linux_desktop
