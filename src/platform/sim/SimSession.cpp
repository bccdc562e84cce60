/*
 * Delivers session events to the subscribers that listed them, adds up processor ticks, and tracks
 * sounds from loading through playing to their end. A sound must be loaded or named before it can
 * play, and it keeps playing until a test finishes it or the program stops it.
 */
#include "platform/sim/SimSession.h"

#include <algorithm>

namespace platform::sim {

SessionEvents::Token SimSessionEvents::subscribe(std::vector<SessionEvent> events,
                                                 std::function<void(SessionEvent)> handler) {
    auto token = next_++;
    subscribers_[token] = {std::move(events), std::move(handler)};
    return token;
}

void SimSessionEvents::fire(SessionEvent event) {
    // Handlers may subscribe and unsubscribe while the event is delivered.
    auto copy = subscribers_;
    for (auto& [token, s] : copy) {
        // Skips a subscriber that an earlier handler removed during this event.
        if (!subscribers_.count(token)) continue;
        if (std::find(s.events.begin(), s.events.end(), event) != s.events.end()) s.handler(event);
    }
}

std::size_t SimSessionEvents::listeners(SessionEvent event) const {
    std::size_t n = 0;
    for (auto& [token, s] : subscribers_)
        if (std::find(s.events.begin(), s.events.end(), event) != s.events.end()) ++n;
    return n;
}

void SimSystemLoad::addTicks(std::uint64_t busy, std::uint64_t idle) {
    // Cleared ticks start again from a default CpuTicks.
    if (!ticks) ticks = CpuTicks{};
    ticks->user += busy;
    ticks->idle += idle;
}

std::optional<SoundId> SimSounds::load(const std::string& path) {
    if (!loadableFiles.count(path)) return std::nullopt;
    auto id = next_++;
    loaded_[id] = path;
    return id;
}

std::optional<SoundId> SimSounds::named(const std::string& name) {
    if (!systemSounds.count(name)) return std::nullopt;
    auto id = next_++;
    loaded_[id] = name;
    return id;
}

bool SimSounds::play(SoundId sound, std::function<void()> finished) {
    if (playFails || !loaded_.count(sound)) return false;
    played.push_back(loaded_[sound]);
    playedIds.push_back(sound);
    // Playing a sound that is still playing replaces its finished handler without calling the old
    // one.
    playing_[sound] = std::move(finished);
    return true;
}

void SimSounds::stop(SoundId sound) {
    // The finished handler is dropped uncalled, and stopping a sound that is not playing records
    // nothing.
    if (playing_.erase(sound)) stopped.push_back(loaded_[sound]);
}

void SimSounds::finish(SoundId sound) {
    auto it = playing_.find(sound);
    if (it == playing_.end()) return;
    auto done = std::move(it->second);
    // Erased before the handler runs, so the handler can play the same sound again without losing
    // the new entry.
    playing_.erase(it);
    if (done) done();
}

}  // namespace platform::sim
