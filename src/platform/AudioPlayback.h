#pragma once
// Playing one WAV file through the sound server's default output, one file at a time. The end
// of playback reaches the main thread through the scheduler.
#include <functional>
#include <string>

#include "base/Scheduler.h"

namespace platform {

class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;

    // Opens `path` for playing, stopping and closing what was open. False (nothing open) when
    // it is not a regular file holding PCM audio this can play.
    virtual bool open(const std::string& path) = 0;
    // Plays the open file from its start. `finished` is posted to `scheduler` once playback
    // ends on its own (the last sample played, the file cut short or the stream lost); never
    // after stop() or another open(). False when nothing is open or the sound server refuses.
    virtual bool play(base::Scheduler& scheduler, std::function<void()> finished) = 0;
    // Silences the file at once; it stays open.
    virtual void stop() = 0;
};

}  // namespace platform
