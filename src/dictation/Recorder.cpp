/*
 * Turns microphone blocks into 16 kHz mono samples: each block passes through channelZero and the
 * Resampler, then goes to the sink or into the locked buffer that stop, tail and samplesFrom read.
 * The capture handler works only on copies and shared pointers taken when it is installed, so the
 * recorder's own fields stay with the main thread. A lost device leads through deviceChanged to
 * openCapture and, on failure, to a chain of timed retries. generation_ outdates retries of an
 * earlier state, and alive_ tells posted tasks whether the recorder still exists.
 */
#include "dictation/Recorder.h"

#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace dictation {

using platform::AudioFormat;

std::optional<std::vector<float>> channelZero(const platform::AudioBlock& block) {
    const auto& f = block.format;
    // The negated comparison also turns away a NaN rate.
    if (block.frames == 0 || !(f.sampleRate > 0) || f.channels <= 0 || !block.data) return std::nullopt;
    // Interleaved stereo has stride 2, so frame 3 is read from sample 6; planar data holds channel
    // 0 as one run, hence stride 1.
    const std::size_t stride = f.interleaved ? static_cast<std::size_t>(f.channels) : 1;
    std::vector<float> out(block.frames);
    const auto* bytes = static_cast<const std::uint8_t*>(block.data);
    switch (f.sample) {
    case AudioFormat::Sample::float32:
        for (std::size_t i = 0; i < block.frames; ++i) std::memcpy(&out[i], bytes + i * stride * 4, 4);
        break;
    case AudioFormat::Sample::int16:
        for (std::size_t i = 0; i < block.frames; ++i) {
            std::int16_t v;
            std::memcpy(&v, bytes + i * stride * 2, 2);
            // Full positive scale gives 1.0, while -32768 lands just below -1, at about -1.00003.
            out[i] = static_cast<float>(v) * (1.0f / 32767.0f);
        }
        break;
    case AudioFormat::Sample::int32:
        for (std::size_t i = 0; i < block.frames; ++i) {
            std::int32_t v;
            std::memcpy(&v, bytes + i * stride * 4, 4);
            // Divided as a double, since a float's 24-bit mantissa cannot hold every 32-bit value.
            out[i] = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        }
        break;
    case AudioFormat::Sample::float64: return std::nullopt;
    }
    return out;
}

float displayLevel(const float* samples, std::size_t count) {
    if (count == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    double rms = std::sqrt(sum / static_cast<double>(count));
    // An rms of 0.074 gives 0.07 / 0.14 = 0.5, which the exponent below lifts to about 0.64, so
    // quiet speech still shows.
    double level = (rms - 0.004) / 0.14;
    // Catches NaN as well as negative values, which pow with a fractional exponent would turn into
    // NaN.
    if (!(level > 0)) level = 0;
    level = std::min(level, 1.0);
    return static_cast<float>(std::pow(level, 0.65));
}

Resampler::Resampler(double inputRate) : inputRate_(inputRate) {
    // Both cases leave soxr_ null; valid() tells them apart by the rate.
    if (inputRate_ == kSampleRate || !(inputRate_ > 0)) return;
    soxr_error_t error = nullptr;
    auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    auto quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_ = soxr_create(inputRate_, kSampleRate, 1, &error, &io, &quality, nullptr);
    if (error) soxr_ = nullptr;
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

std::vector<float> Resampler::process(const std::vector<float>& input) {
    if (inputRate_ == kSampleRate) return input;
    if (!soxr_ || input.empty()) return {};
    // 480 samples at 48 kHz make room for 160 + 32. The stream holds samples back between calls,
    // so one call may return more or less than its exact share.
    auto capacity = static_cast<std::size_t>(std::ceil(kSampleRate / inputRate_ * static_cast<double>(input.size()))) + 32;
    std::vector<float> out(capacity);
    size_t used = 0, made = 0;
    auto error = soxr_process(static_cast<soxr_t>(soxr_), input.data(), input.size(), &used, out.data(), out.size(), &made);
    if (error) return {};
    out.resize(made);
    return out;
}

Recorder::Recorder(platform::AudioCapture& capture, base::Scheduler& scheduler,
                   std::function<void(const std::string&)> log)
    : capture_(capture), scheduler_(scheduler), log_(std::move(log)), alive_(std::make_shared<Recorder*>(this)) {}

Recorder::~Recorder() {
    if (!stopped_) stop();
    *alive_ = nullptr;
}

bool Recorder::start(LevelHandler onLevel, SampleSink sink, std::function<void()> onError) {
    stopped_ = false;
    // Retries still waiting from an earlier recording no longer match and do nothing.
    ++generation_;
    onLevel_ = std::move(onLevel);
    sink_ = std::move(sink);
    onError_ = std::move(onError);
    // The handlers must be set before this call, because openCapture copies them into the
    // capture's handler.
    if (!openCapture()) {
        onLevel_ = nullptr;
        sink_ = nullptr;
        onError_ = nullptr;
        stopped_ = true;
        return false;
    }
    // The capture may call from its own thread: the work goes to the main thread, to this
    // recorder if it still exists.
    std::weak_ptr<Recorder*> weak = alive_;
    capture_.onDeviceChange([weak, &scheduler = scheduler_] {
        scheduler.post([weak] {
            if (auto alive = weak.lock(); alive && *alive) (*alive)->deviceChanged();
        });
    });
    return true;
}

// Serves the first start and every recovery. Each opening gets a new resampler, as the rate may
// differ and the old filter state belongs to another stream; the buffer is kept, so samples after
// a device change follow directly on those before it.
bool Recorder::openCapture() {
    capture_.stop();
    running_ = false;
    auto format = capture_.format();
    if (!format || !(format->sampleRate > 0) || format->channels <= 0) return false;
    auto resampler = std::make_shared<Resampler>(format->sampleRate);
    if (!resampler->valid()) return false;
    // Captured by value: the handler outlives neither this opening nor the buffer.
    auto ok = capture_.start([resampler, buffer = buffer_, sink = sink_, onLevel = onLevel_](const platform::AudioBlock& block) {
        auto mono = channelZero(block);
        if (!mono) return;
        auto samples = resampler->process(*mono);
        if (samples.empty()) return;
        if (sink) {
            sink(samples, block.hostTimeNs);
            return;
        }
        {
            // The lock ends before onLevel runs, so that handler may itself call tail or
            // samplesFrom without a deadlock.
            std::lock_guard lock(buffer->mutex);
            buffer->samples.insert(buffer->samples.end(), samples.begin(), samples.end());
        }
        if (onLevel) onLevel(displayLevel(samples.data(), samples.size()));
    });
    if (!ok) {
        if (log_) log_("microphone start failed");
        return false;
    }
    running_ = true;
    return true;
}

std::vector<float> Recorder::stop() {
    stopped_ = true;
    ++generation_;
    for (auto id : attempts_) scheduler_.cancel(id);
    attempts_.clear();
    capture_.onDeviceChange(nullptr);
    // Stopped before the buffer is locked: a block still being handled may need that mutex to
    // finish.
    capture_.stop();
    running_ = false;
    onLevel_ = nullptr;
    sink_ = nullptr;
    onError_ = nullptr;
    std::lock_guard lock(buffer_->mutex);
    return buffer_->samples;
}

std::vector<float> Recorder::tail() const {
    std::lock_guard lock(buffer_->mutex);
    const auto& s = buffer_->samples;
    // With 100000 samples kept, the copy starts at 4000; with 96000 or fewer, at 0.
    auto from = s.size() > kTailSamples ? s.size() - kTailSamples : 0;
    return {s.begin() + static_cast<std::ptrdiff_t>(from), s.end()};
}

std::vector<float> Recorder::samplesFrom(std::size_t from, std::size_t* count) const {
    std::lock_guard lock(buffer_->mutex);
    const auto& s = buffer_->samples;
    // Set even when `from` is past the end, and under the same lock as the copy, so a caller can
    // pass it as the next `from` without losing or repeating samples.
    if (count) *count = s.size();
    if (from >= s.size()) return {};
    return {s.begin() + static_cast<std::ptrdiff_t>(from), s.end()};
}

void Recorder::deviceChanged() {
    if (stopped_) return;
    // A second change during recovery outdates the running chain of retries, so only the newest
    // one goes on.
    auto generation = ++generation_;
    if (!openCapture()) scheduleAttempt(generation, 0);
}

void Recorder::scheduleAttempt(std::uint64_t generation, int index) {
    using namespace std::chrono_literals;
    // Each delay counts from the previous failure: the tries come about 150, 500 and 1100 ms after
    // the first failed reopening, plus the time the openings take.
    static constexpr std::chrono::milliseconds kDelays[] = {150ms, 350ms, 600ms};
    if (index > 2) {
        if (log_) log_("microphone recovery after a device change failed after retries");
        // Taken out first because stop clears onError_; it is called last, when the recorder is
        // already in its stopped state.
        auto onError = std::move(onError_);
        stop();
        if (onError) onError();
        return;
    }
    std::weak_ptr<Recorder*> weak = alive_;
    attempts_.push_back(scheduler_.after(kDelays[index], [weak, generation, index] {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        Recorder& self = **alive;
        if (self.stopped_ || self.generation_ != generation) return;
        if (!self.openCapture()) self.scheduleAttempt(generation, index + 1);
    }));
}

}  // namespace dictation
