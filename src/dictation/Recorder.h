#pragma once
// The microphone as dictation and meetings use it: every block of the default source becomes
// 16 kHz mono float samples (channel 0, resampled by one stream per opening, never flushed).
// Without a sink the samples are kept and each block's display level reported; with a sink
// each block goes to it with its host time and nothing is kept.
//
// When the source changes or breaks, the capture is reopened at once and, failing that, 150,
// 350 and 600 ms later; only after that is the error handler told. Start, stop and recovery run
// on the main thread; the level and sink handlers on the capture's thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Scheduler.h"
#include "platform/AudioCapture.h"

namespace dictation {

inline constexpr double kSampleRate = 16000;

// Channel 0 of a block as floats (16-bit by 1/32767, 32-bit by 2^-31); nothing for an empty
// block, a block with no rate or channels, or 64-bit floats.
std::optional<std::vector<float>> channelZero(const platform::AudioBlock& block);

// The indicator's level of a block of samples: 0 at or below an rms of 0.004, 1 from 0.144.
float displayLevel(const float* samples, std::size_t count);

// A resampling stream from one rate to 16 kHz that keeps its state from block to block.
class Resampler {
public:
    explicit Resampler(double inputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    bool valid() const { return inputRate_ == kSampleRate || soxr_ != nullptr; }
    std::vector<float> process(const std::vector<float>& input);

private:
    double inputRate_;
    void* soxr_ = nullptr;
};

class Recorder {
public:
    using LevelHandler = std::function<void(float)>;
    using SampleSink = std::function<void(const std::vector<float>&, std::uint64_t hostTimeNs)>;
    static constexpr std::size_t kTailSamples = 96000;  // six seconds

    Recorder(platform::AudioCapture& capture, base::Scheduler& scheduler,
             std::function<void(const std::string&)> log = {});
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // False when the source cannot be opened (no callbacks are kept then).
    bool start(LevelHandler onLevel, SampleSink sink, std::function<void()> onError);
    // Ends the recording; the samples kept so far (the buffer stays).
    std::vector<float> stop();
    // The last six seconds, from any thread.
    std::vector<float> tail() const;
    // The kept samples from index `from` on, from any thread; `count` gets the total.
    std::vector<float> samplesFrom(std::size_t from, std::size_t* count = nullptr) const;
    bool stopped() const { return stopped_; }

private:
    struct Buffer {
        mutable std::mutex mutex;
        std::vector<float> samples;
    };
    bool openCapture();
    void deviceChanged();
    void scheduleAttempt(std::uint64_t generation, int index);

    platform::AudioCapture& capture_;
    base::Scheduler& scheduler_;
    std::function<void(const std::string&)> log_;
    std::shared_ptr<Buffer> buffer_ = std::make_shared<Buffer>();
    bool stopped_ = true;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    LevelHandler onLevel_;
    SampleSink sink_;
    std::function<void()> onError_;
    std::vector<base::TaskId> attempts_;
    std::shared_ptr<Recorder*> alive_;
};

}  // namespace dictation
