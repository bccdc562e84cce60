#pragma once
// The default microphone through libpulse (PulseAudio, or PipeWire through pipewire-pulse):
// the default source recorded in its own rate and channel count as 32-bit floats, cut into
// blocks of 2048 frames.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/AudioCapture.h"
#include "platform/linux/PulseRecorder.h"

namespace platform::linux_desktop {

class PulseAudioCapture final : public AudioCapture {
public:
    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    explicit PulseAudioCapture(std::string server = {});

    std::optional<AudioFormat> format() override;
    bool start(BlockHandler onBlock) override;
    void stop() override;
    void onDeviceChange(std::function<void()> changed) override;
    MicrophoneState microphoneState() override;

private:
    std::optional<AudioFormat> formatLocked(const std::string& source);

    PulseRecorder recorder_;
    // The last answer of microphoneState(), good until the server announces a change.
    std::mutex stateMutex_;
    std::optional<std::uint64_t> stateAt_;  // stateMutex_
    MicrophoneState state_ = MicrophoneState::unavailable;
};

}  // namespace platform::linux_desktop
