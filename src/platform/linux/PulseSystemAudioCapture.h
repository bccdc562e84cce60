#pragma once
// What the computer plays, through libpulse (PulseAudio, or PipeWire through pipewire-pulse):
// the monitor source of the default sink recorded in its own rate and channel count as 32-bit
// floats, cut into blocks of 2048 frames.
#include <functional>
#include <optional>
#include <string>

#include "platform/SystemAudioCapture.h"
#include "platform/linux/PulseRecorder.h"

namespace platform::linux_desktop {

class PulseSystemAudioCapture final : public SystemAudioCapture {
public:
    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    explicit PulseSystemAudioCapture(std::string server = {});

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
    std::optional<Monitor> monitorLocked();

    PulseRecorder recorder_;
    BlockHandler wanted_;  // the loop's lock: where blocks go while a recording is asked for
};

}  // namespace platform::linux_desktop
