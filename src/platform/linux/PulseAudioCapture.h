#pragma once
// The default microphone through libpulse (PulseAudio, or PipeWire through pipewire-pulse),
// on libpulse's threaded main loop. The stream records the default source in its own rate and
// channel count as 32-bit floats, cut into blocks of 2048 frames.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioCapture.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform::linux_desktop {

class PulseAudioCapture final : public AudioCapture {
public:
    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    explicit PulseAudioCapture(std::string server = {});
    ~PulseAudioCapture() override;
    PulseAudioCapture(const PulseAudioCapture&) = delete;
    PulseAudioCapture& operator=(const PulseAudioCapture&) = delete;

    std::optional<AudioFormat> format() override;
    bool start(BlockHandler onBlock) override;
    void stop() override;
    void onDeviceChange(std::function<void()> changed) override;
    MicrophoneState microphoneState() override;

private:
    bool connect();
    std::optional<AudioFormat> formatLocked();
    void stopLocked();
    void readLocked();
    void notifyChange();

    std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    pa_stream* stream_ = nullptr;       // the loop's lock
    AudioFormat streamFormat_;          // the loop's lock
    std::vector<float> pending_;        // frames not yet a whole block; the loop's lock
    std::uint64_t pendingTimeNs_ = 0;   // the first pending frame's time
    BlockHandler onBlock_;              // the loop's lock
    std::mutex changeMutex_;
    std::function<void()> changed_;     // changeMutex_
    std::string defaultSource_;         // the loop's lock: the last default source seen
};

}  // namespace platform::linux_desktop
