#pragma once
// The simulated player. An existing regular file opens unless a test lists it as unreadable;
// playing lasts `length` on the scheduler's clock, then the finished handler is posted.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/AudioPlayback.h"

namespace platform::sim {

class SimAudioPlayback final : public AudioPlayback {
public:
    bool open(const std::string& path) override;
    bool play(base::Scheduler& scheduler, std::function<void()> finished) override;
    void stop() override;

    // How long every file plays.
    base::Duration length = std::chrono::seconds(2);
    // Files that exist but do not open (not audio, say).
    std::set<std::string> unreadable;
    // The sound server refuses to play.
    bool playFails = false;

    // The open file, if any.
    const std::optional<std::string>& opened() const { return opened_; }
    bool playing() const { return end_.pending(); }
    // Each started play's file, in order; how many times a playing file was stopped.
    std::vector<std::string> played;
    int stops = 0;

private:
    std::optional<std::string> opened_;
    base::ScheduledTask end_;
};

}  // namespace platform::sim
