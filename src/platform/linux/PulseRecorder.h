#pragma once
// One libpulse connection (PulseAudio, or PipeWire through pipewire-pulse) on its threaded main
// loop that records one source as 32-bit floats in its own rate and channel count, cut into
// blocks of 2048 frames with the CLOCK_MONOTONIC time of their first frame. It follows the
// server's default source or default sink, and says when that default changes or the recorded
// source goes away. The microphone records the default source; meetings the default sink's
// monitor.
#include <atomic>
#include <chrono>
#include <cstdint>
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

class PulseRecorder {
public:
    enum class Follows { defaultSource, defaultSink };

    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    PulseRecorder(std::string server, Follows follows, std::string clientName, std::string streamName);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    // Connects once; false while no server answered the first attempt.
    bool connect();
    bool connected() const { return ready_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the loop's lock held (PulseLock on loop()):
    // the name of the default source or sink, or empty;
    std::string defaultDeviceLocked();
    // records `source` in `format` into `onBlock`; false when the stream did not become ready;
    bool openLocked(const std::string& source, const AudioFormat& format, AudioCapture::BlockHandler onBlock);
    // ends the stream and forgets its handler;
    void closeLocked();
    // whether a ready stream records `source` now.
    bool recordingLocked(const std::string& source) const;

    // Told, on the loop's thread, when the default device changes or the stream breaks.
    void onChange(std::function<void()> changed);
    // How many announcements of the server's defaults or of its devices of the followed kind
    // have come since the connection: what was read from the server before a change holds.
    std::uint64_t announcements() const { return announcements_.load(); }

private:
    void readLocked();
    void notifyChange();

    std::string server_;
    Follows follows_;
    std::string clientName_, streamName_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool ready_ = false;
    pa_stream* stream_ = nullptr;       // the loop's lock
    std::string streamSource_;          // the loop's lock
    AudioFormat streamFormat_;          // the loop's lock
    std::vector<float> pending_;        // frames not yet a whole block; the loop's lock
    std::uint64_t pendingTimeNs_ = 0;   // the first pending frame's time
    AudioCapture::BlockHandler onBlock_;  // the loop's lock
    std::mutex changeMutex_;
    std::function<void()> changed_;     // changeMutex_
    std::atomic<std::uint64_t> announcements_{0};
    std::string defaultDevice_;         // the loop's lock: the last default seen
};

// How long the sound server has to answer before it counts as absent.
inline constexpr std::chrono::milliseconds kPulseTimeout{1500};

}  // namespace platform::linux_desktop
