#include "voice/Replay.h"

#include <filesystem>
#include <utility>

namespace voice {

Replay::Replay(platform::Sounds* sounds, std::function<void(const std::string&)> problem)
    : sounds_(sounds), problem_(std::move(problem)) {}

Replay::~Replay() { stop(); }

void Replay::play(const History& history, const Entry& entry) {
    if (playingId_ == entry.id) return stop();
    stop();
    // The path comes from a checked id only.
    auto path = history.audioPath(entry.id);
    std::error_code ec;
    std::optional<platform::SoundId> sound;
    if (sounds_ && isEntryId(entry.id) && std::filesystem::is_regular_file(path, ec)) sound = sounds_->load(path);
    if (!sound) return problem_(kAudioNotOpened);
    std::string id = entry.id;
    bool started = sounds_->play(*sound, [this, id, alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock() && playingId_ == id) {
            playingId_.reset();
            sound_.reset();
        }
    });
    if (!started) return problem_(kAudioNotPlayed);
    playingId_ = id;
    sound_ = sound;
}

void Replay::stop() {
    playingId_.reset();
    if (auto sound = std::exchange(sound_, std::nullopt); sound && sounds_) sounds_->stop(*sound);
}

}  // namespace voice
