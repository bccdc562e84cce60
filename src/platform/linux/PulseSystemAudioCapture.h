#pragma once
// What the computer plays, through libpulse (PulseAudio, or PipeWire through pipewire-pulse):
// a record stream on the monitor source of the default sink, in the monitor's own rate and
// channel count as 32-bit floats, cut into blocks of 2048 frames.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/SystemAudioCapture.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform::linux_desktop {

class PulseSystemAudioCapture final : public SystemAudioCapture {
public:
    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    explicit PulseSystemAudioCapture(std::string server = {});
    ~PulseSystemAudioCapture() override;
    PulseSystemAudioCapture(const PulseSystemAudioCapture&) = delete;
    PulseSystemAudioCapture& operator=(const PulseSystemAudioCapture&) = delete;

    bool supported() override;
    bool start(BlockHandler onBlock) override;
    bool follow() override;
    void stop() override;
    void onDefaultOutputChange(std::function<void()> changed) override;

private:
    struct Monitor {
        std::string name;
        AudioFormat format;
    };
    bool connect();
    std::optional<Monitor> monitorLocked();
    bool openLocked(const Monitor& monitor);
    void closeLocked();
    void readLocked();
    void notifyChange();

    std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    pa_stream* stream_ = nullptr;       // the loop's lock
    std::string streamSource_;          // the loop's lock: the monitor the stream records
    AudioFormat streamFormat_;          // the loop's lock
    std::vector<float> pending_;        // frames not yet a whole block; the loop's lock
    std::uint64_t pendingTimeNs_ = 0;   // the first pending frame's time
    BlockHandler onBlock_;              // the loop's lock
    std::mutex changeMutex_;
    std::function<void()> changed_;     // changeMutex_
    std::string defaultSink_;           // the loop's lock: the last default sink seen
};

}  // namespace platform::linux_desktop
