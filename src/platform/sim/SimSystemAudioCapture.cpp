/*
 * Models a capture that records the default output, can be moved to a new one, and hands fed
 * samples to a block handler. Changing the output only announces the change; the capture moves
 * when follow() is called. One mutex guards the state, and callbacks run after it is released, so
 * they can call back into this object.
 */
#include "platform/sim/SimSystemAudioCapture.h"

namespace platform::sim {

bool SimSystemAudioCapture::supported() {
    std::lock_guard lock(mutex_);
    return !output.empty();
}

bool SimSystemAudioCapture::start(BlockHandler onBlock) {
    std::lock_guard lock(mutex_);
    ++starts_;
    // A new start ends the previous capture first, even if the start then fails.
    running_ = false;
    handler_ = nullptr;
    bool ok = !output.empty() && format.channels > 0 && format.sampleRate > 0;
    if (!startAnswers.empty()) {
        ok = ok && startAnswers.front();
        // The scripted answer is used up even when the output or format already rules the start
        // out.
        startAnswers.pop_front();
    }
    if (!ok) return false;
    handler_ = std::move(onBlock);
    recording_ = output;
    running_ = true;
    return true;
}

bool SimSystemAudioCapture::follow() {
    std::lock_guard lock(mutex_);
    ++follows_;
    if (!handler_) return false;
    if (recording_ == output && running_) return true;
    // Without an output the capture pauses but keeps its handler, so a later follow() resumes it
    // without a new start.
    running_ = !output.empty();
    recording_ = output;
    return running_;
}

void SimSystemAudioCapture::stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    handler_ = nullptr;
    recording_.clear();
}

void SimSystemAudioCapture::onDefaultOutputChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

bool SimSystemAudioCapture::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

int SimSystemAudioCapture::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

int SimSystemAudioCapture::follows() const {
    std::lock_guard lock(mutex_);
    return follows_;
}

std::string SimSystemAudioCapture::recording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

void SimSystemAudioCapture::feedSamples(const std::vector<float>& samples, std::uint64_t hostTimeNs) {
    BlockHandler handler;
    AudioFormat fmt;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || !handler_) return;
        // Copied under the lock so the call below can run without it.
        handler = handler_;
        fmt = format;
    }
    const auto channels = static_cast<std::size_t>(fmt.channels);
    std::vector<float> data(samples.size() * channels);
    // Repeats each sample per channel: samples 0.1, 0.2 with 2 channels become 0.1, 0.1, 0.2, 0.2,
    // which is 2 frames.
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (std::size_t c = 0; c < channels; ++c) data[i * channels + c] = samples[i];
    fmt.sample = AudioFormat::Sample::float32;
    fmt.interleaved = true;
    // The block points into a local buffer, so its data is valid only during this call.
    handler(AudioBlock{fmt, data.data(), samples.size(), hostTimeNs});
}

void SimSystemAudioCapture::changeOutput(std::string name) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        output = std::move(name);
        changed = changed_;
    }
    if (changed) changed();
}

}  // namespace platform::sim
