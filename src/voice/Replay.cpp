/*
 * Plays one recording at a time through the playback device; play and stop both report through
 * setPlaying, which holds the id being heard and notifies only when it changes.
 */
#include "voice/Replay.h"

#include <utility>

namespace voice {

Replay::Replay(base::Scheduler& scheduler, platform::AudioPlayback* playback,
               std::function<void(const std::string&)> problem)
    : scheduler_(scheduler), playback_(playback), problem_(std::move(problem)) {}

Replay::~Replay() {
    // Cleared first, so the stop below cannot call an observer during destruction.
    changed = nullptr;
    stop();
}

void Replay::setPlaying(std::optional<std::string> id) {
    if (id == playingId_) return;
    playingId_ = std::move(id);
    if (changed) changed();
}

void Replay::play(const History& history, const Entry& entry) {
    if (playingId_ == entry.id) return stop();
    stop();
    // The path comes from a checked id only; a missing or unreadable file does not open.
    if (!playback_ || !isEntryId(entry.id) || !playback_->open(history.audioPath(entry.id).string()))
        return problem_(kAudioNotOpened);
    std::string id = entry.id;
    // The end callback compares its own id with the current one, so an end arriving after another
    // entry has started changes nothing.
    bool started = playback_->play(scheduler_, [this, id, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock() && playingId_ == id) setPlaying(std::nullopt);
    });
    if (!started) return problem_(kAudioNotPlayed);
    setPlaying(id);
}

void Replay::stop() {
    if (playingId_ && playback_) playback_->stop();
    setPlaying(std::nullopt);
}

}  // namespace voice
