/*
 * Plays the part of an audio input: start takes a block handler, and feed or feedSamples push
 * sound to it on the caller's thread. One mutex guards the state, but handlers are copied under it
 * and called after it is released, so they may call back into this object. Blocks go out only
 * between a successful start and the next stop.
 */
#include "platform/sim/SimAudioCapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::sim {

std::optional<AudioFormat> SimAudioCapture::format() {
    std::lock_guard lock(mutex_);
    return source;
}

bool SimAudioCapture::start(BlockHandler onBlock) {
    std::lock_guard lock(mutex_);
    ++starts_;
    // Cleared before the outcome is known, so a failed restart ends the capture that was running
    // and drops its handler.
    running_ = false;
    handler_ = nullptr;
    bool ok = source && source->channels > 0 && source->sampleRate > 0;
    // Scripted answers can only turn a start into a failure, never rescue one without a usable
    // format. One is used up per call either way; with none left, the format alone decides.
    if (!startAnswers.empty()) {
        ok = ok && startAnswers.front();
        startAnswers.pop_front();
    }
    if (!ok) return false;
    handler_ = std::move(onBlock);
    running_ = true;
    return true;
}

void SimAudioCapture::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    handler_ = nullptr;
}

void SimAudioCapture::onDeviceChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

MicrophoneState SimAudioCapture::microphoneState() {
    std::lock_guard lock(mutex_);
    return state;
}

bool SimAudioCapture::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int SimAudioCapture::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

void SimAudioCapture::feed(const std::vector<std::uint8_t>& bytes, std::size_t frames, std::uint64_t hostTimeNs) {
    BlockHandler handler;
    AudioFormat fmt;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !source) return;
        handler = handler_;
        fmt = *source;
    }
    // The block points into `bytes`, so a handler that keeps the samples must copy them. Since the
    // lock is free, a stop on another thread may return while this last block is still being
    // handled.
    if (handler) handler(AudioBlock{fmt, bytes.data(), frames, hostTimeNs});
}

void SimAudioCapture::feedSamples(const std::vector<float>& samples, std::uint64_t hostTimeNs) {
    AudioFormat fmt;
    {
        std::lock_guard lock(mutex_);
        if (!source) return;
        fmt = *source;
    }
    // One input value makes one frame, and the loops below copy it to every channel.
    const std::size_t frames = samples.size();
    const auto channels = static_cast<std::size_t>(std::max(fmt.channels, 0));
    // Four bytes fit both float32 and int32, so only the other two formats change it.
    std::size_t width = 4;
    if (fmt.sample == AudioFormat::Sample::int16) width = 2;
    if (fmt.sample == AudioFormat::Sample::float64) width = 8;
    std::vector<std::uint8_t> bytes(frames * channels * width);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            // For channel 1, frame 1 of a stereo block of 3 frames, interleaved data has its slot
            // at 1*2+1 = 3 and planar data at 1*3+1 = 4.
            std::size_t at = fmt.interleaved ? i * channels + c : c * frames + i;
            float v = samples[i];
            std::uint8_t* out = bytes.data() + at * width;
            switch (fmt.sample) {
            case AudioFormat::Sample::float32: std::memcpy(out, &v, 4); break;
            case AudioFormat::Sample::float64: {
                double d = v;
                std::memcpy(out, &d, 8);
                break;
            }
            case AudioFormat::Sample::int16: {
                // 1.0 becomes 32767 and -1.0 becomes -32767; louder input such as 1.5 is held at
                // 32767 instead of wrapping round.
                auto s = static_cast<std::int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
                std::memcpy(out, &s, 2);
                break;
            }
            case AudioFormat::Sample::int32: {
                // Full scale 1.0 gives 2147483648, one more than an int32 holds, so the clamp must
                // come before the cast. A double is used because a float cannot hold 2147483647
                // exactly.
                double scaled = std::clamp(static_cast<double>(v) * 2147483648.0, -2147483648.0, 2147483647.0);
                auto s = static_cast<std::int32_t>(scaled);
                std::memcpy(out, &s, 4);
                break;
            }
            }
        }
    }
    // feed reads the source format anew, so the format must not change while the bytes are being
    // built. It also drops the block when capture is not running.
    feed(bytes, frames, hostTimeNs);
}

void SimAudioCapture::changeDevice() {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        // Copied out so that the callback can register another one or restart the capture without
        // meeting the held lock.
        changed = changed_;
    }
    if (changed) changed();
}

}  // namespace platform::sim
