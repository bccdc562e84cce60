#pragma once
// Everything the computer plays: the monitor of the sound server's default output, in blocks
// of 2048 frames stamped with the monotonic clock's time of their first frame. Blocks arrive
// on the capture's own thread; output changes on any thread.
#include <functional>
#include <optional>

#include "platform/AudioCapture.h"

namespace platform {

class SystemAudioCapture {
public:
    static constexpr std::size_t kBlockFrames = AudioCapture::kBlockFrames;
    using BlockHandler = AudioCapture::BlockHandler;

    virtual ~SystemAudioCapture() = default;

    // A sound server answers and its default output has a monitor to record.
    virtual bool supported() = 0;
    // Starts delivering what the default output plays; false when there is nothing to record.
    // A running capture is stopped first.
    virtual bool start(BlockHandler onBlock) = 0;
    // Moves a running capture to the monitor of the output that is the default now, keeping
    // its handler; nothing when it already records that one. False when the move failed (the
    // capture then delivers nothing until the next follow).
    virtual bool follow() = 0;
    // No block is delivered once this returns.
    virtual void stop() = 0;
    // The default output changed or went away. One handler; an empty function removes it.
    virtual void onDefaultOutputChange(std::function<void()> changed) = 0;
};

}  // namespace platform
