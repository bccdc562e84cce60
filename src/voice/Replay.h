#pragma once
// Replay of a history entry's recording: one at a time, the same entry's button stops it, and a
// late end of an earlier replay never stops a newer one.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Scheduler.h"
#include "platform/AudioPlayback.h"
#include "voice/History.h"

namespace voice {

inline constexpr const char* kAudioNotOpened = "The audio could not be opened.";
inline constexpr const char* kAudioNotPlayed = "The audio could not be played.";

class Replay {
public:
    // `playback` may be missing (nothing can play); `problem` takes the failure sentences.
    Replay(base::Scheduler& scheduler, platform::AudioPlayback* playback,
           std::function<void(const std::string&)> problem);
    ~Replay();
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    // Starts the entry's replay, or stops it when it is the one playing.
    void play(const History& history, const Entry& entry);
    void stop();
    const std::optional<std::string>& playingId() const { return playingId_; }
    // Runs whenever `playingId` changes, also when a recording ends on its own: views follow it.
    std::function<void()> changed;

private:
    void setPlaying(std::optional<std::string> id);

    base::Scheduler& scheduler_;
    platform::AudioPlayback* playback_;
    std::function<void(const std::string&)> problem_;
    std::optional<std::string> playingId_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace voice
