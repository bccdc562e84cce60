#pragma once
// The simulated microphone. Tests set the source's format (or none), refuse starts, script the
// consent state, and feed blocks and device changes by hand on their own thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/AudioCapture.h"

namespace platform::sim {

class SimAudioCapture final : public AudioCapture {
public:
    std::optional<AudioFormat> format() override;
    bool start(BlockHandler onBlock) override;
    void stop() override;
    void onDeviceChange(std::function<void()> changed) override;
    MicrophoneState microphoneState() override;

    // The source's format; nothing: no microphone.
    std::optional<AudioFormat> source = AudioFormat{AudioFormat::Sample::float32, 48000, 1, true};
    MicrophoneState state = MicrophoneState::authorised;
    // Each start takes the front answer; when empty, starts succeed while a source exists.
    std::deque<bool> startAnswers;

    bool running() const;
    int starts() const;
    // Delivers one block of raw bytes in `source`'s layout; nothing when not running.
    void feed(const std::vector<std::uint8_t>& bytes, std::size_t frames, std::uint64_t hostTimeNs = 0);
    // Delivers mono float samples, converted to `source`'s format (every channel the same).
    void feedSamples(const std::vector<float>& samples, std::uint64_t hostTimeNs = 0);
    // The default source changed (handlers hear of it).
    void changeDevice();

private:
    mutable std::mutex mutex_;
    BlockHandler handler_;
    std::function<void()> changed_;
    bool running_ = false;
    int starts_ = 0;
};

}  // namespace platform::sim
