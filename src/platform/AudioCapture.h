#pragma once
// The default microphone: blocks of 2048 frames in the device's own format, each stamped with
// the monotonic clock's time of its first frame. Blocks arrive on the capture's own thread;
// device changes on any thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

struct AudioFormat {
    enum class Sample { float32, int16, int32, float64 };
    Sample sample = Sample::float32;
    double sampleRate = 0;
    int channels = 0;
    bool interleaved = true;  // false: one plane per channel, one after another in `data`

    bool operator==(const AudioFormat&) const = default;
};

struct AudioBlock {
    AudioFormat format;
    const void* data = nullptr;
    std::size_t frames = 0;
    std::uint64_t hostTimeNs = 0;  // CLOCK_MONOTONIC
};

// Whether the program may listen. Linux asks no consent: a source that exists is authorised,
// and without a sound server or a source on it there is nothing to record (unavailable).
enum class MicrophoneState { notDetermined, denied, restricted, authorised, unavailable };

class AudioCapture {
public:
    static constexpr std::size_t kBlockFrames = 2048;
    using BlockHandler = std::function<void(const AudioBlock&)>;

    virtual ~AudioCapture() = default;

    // The format blocks will have; nothing when there is no usable source.
    virtual std::optional<AudioFormat> format() = 0;
    // Starts delivering blocks; false when the source cannot be opened. A running capture is
    // stopped first.
    virtual bool start(BlockHandler onBlock) = 0;
    // No block is delivered once this returns.
    virtual void stop() = 0;
    // The default source changed, was removed, or the running stream broke. One handler;
    // an empty function removes it.
    virtual void onDeviceChange(std::function<void()> changed) = 0;
    virtual MicrophoneState microphoneState() = 0;
};

}  // namespace platform
