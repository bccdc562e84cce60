/*
 * Plays a file as nothing more than a timer: play needs an earlier successful open, notes the path
 * and arms one task, and that pending task is what counts as playing.
 */
#include "platform/sim/SimAudioPlayback.h"

#include <filesystem>

namespace platform::sim {

bool SimAudioPlayback::open(const std::string& path) {
    stop();
    opened_.reset();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || unreadable.count(path)) return false;
    opened_ = path;
    return true;
}

bool SimAudioPlayback::play(base::Scheduler& scheduler, std::function<void()> finished) {
    stop();
    if (!opened_ || playFails) return false;
    played.push_back(*opened_);
    end_.after(scheduler, length, [this, finished = std::move(finished)] {
        if (finished) finished();
    });
    return true;
}

void SimAudioPlayback::stop() {
    // An idle stop, such as the one at the head of open, adds nothing to stops.
    if (!end_.pending()) return;
    end_.cancel();
    ++stops;
}

}  // namespace platform::sim
