#pragma once
// The simulated system audio. Tests name the default output (or none), refuse starts, and feed
// blocks and output changes by hand on their own thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemAudioCapture.h"

namespace platform::sim {

class SimSystemAudioCapture final : public SystemAudioCapture {
public:
    bool supported() override;
    bool start(BlockHandler onBlock) override;
    bool follow() override;
    void stop() override;
    void onDefaultOutputChange(std::function<void()> changed) override;

    // The default output's name and its monitor's format; an empty name: no output to record.
    std::string output = "speakers";
    AudioFormat format{AudioFormat::Sample::float32, 48000, 2, true};
    // Each start takes the front answer; when empty, starts succeed while an output exists.
    std::deque<bool> startAnswers;

    bool running() const;
    int starts() const;
    int follows() const;
    // The output the running capture records.
    std::string recording() const;
    // Delivers mono float samples, every channel the same, in `format`; nothing when not running.
    void feedSamples(const std::vector<float>& samples, std::uint64_t hostTimeNs);
    // Makes `name` the default output (handlers hear of it).
    void changeOutput(std::string name);

private:
    mutable std::mutex mutex_;
    BlockHandler handler_;
    std::function<void()> changed_;
    std::string recording_;
    bool running_ = false;
    int starts_ = 0;
    int follows_ = 0;
};

}  // namespace platform::sim
