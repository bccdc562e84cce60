#pragma once
// WAV files played through libpulse (PulseAudio, or PipeWire through pipewire-pulse) on the
// default output. The file stays open and is read a piece at a time on libpulse's own thread
// as the server asks for more; the end of the last sample (the stream drained) is posted to
// the main thread through the scheduler.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/AudioPlayback.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_operation;

namespace platform::linux_desktop {

// Where a WAV file's samples are and how they are laid out: PCM of 8, 16, 24 or 32 bits, or
// 32-bit floats, plain or in the extensible header.
struct WavLayout {
    enum class Sample { u8, s16, s24, s32, f32 };
    Sample sample = Sample::s16;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::uint64_t dataStart = 0;
    std::uint64_t dataBytes = 0;  // whole frames only, inside the file
    std::uint32_t frameBytes() const;
};

// Reads the header of the WAV open at `fd` (a regular file of `fileSize` bytes); nothing when it
// is not a WAV of a layout above.
std::optional<WavLayout> readWavLayout(int fd, std::uint64_t fileSize);

class PulseAudioPlayback final : public AudioPlayback {
public:
    // `server`: a server address; empty: the default one (PULSE_SERVER, the session's).
    explicit PulseAudioPlayback(std::string server = {});
    ~PulseAudioPlayback() override;
    PulseAudioPlayback(const PulseAudioPlayback&) = delete;
    PulseAudioPlayback& operator=(const PulseAudioPlayback&) = delete;

    bool open(const std::string& path) override;
    bool play(base::Scheduler& scheduler, std::function<void()> finished) override;
    void stop() override;

private:
    using Ending = std::function<void()>;
    // Connected, or connected again after the server went away; false when no server answers.
    bool connect();
    void closeFile();
    // With the loop's lock held:
    void writeLocked(std::size_t requested);
    void endLocked();
    void closeStreamLocked();

    std::string server_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // The open file; changed on the main thread only while no stream plays.
    int fd_ = -1;
    WavLayout layout_;
    // The current play's handler (main thread); the posted end finds it gone after a stop.
    std::shared_ptr<Ending> current_;
    // The loop's lock:
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    std::uint64_t written_ = 0;
    std::uint64_t endAt_ = 0;
    bool ended_ = false;
    base::Scheduler* scheduler_ = nullptr;
    std::weak_ptr<Ending> ending_;
};

}  // namespace platform::linux_desktop
