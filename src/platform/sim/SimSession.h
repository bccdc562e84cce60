#pragma once
// Session events, system load and sounds in memory: tests fire the events, set the
// counters and see which sounds were played.
#include <map>
#include <set>

#include "platform/SessionEvents.h"
#include "platform/Sounds.h"
#include "platform/SystemLoad.h"

namespace platform::sim {

class SimSessionEvents final : public SessionEvents {
public:
    bool supports(SessionEvent) const override { return true; }
    Token subscribe(std::vector<SessionEvent> events, std::function<void(SessionEvent)> handler) override;
    void unsubscribe(Token token) override { subscribers_.erase(token); }
    bool lowPowerMode() const override { return lowPower; }

    // Delivers `event` to its subscribers, as the system would.
    void fire(SessionEvent event);
    // How many subscriptions listen for `event`.
    std::size_t listeners(SessionEvent event) const;

    bool lowPower = false;

private:
    struct Subscriber {
        std::vector<SessionEvent> events;
        std::function<void(SessionEvent)> handler;
    };
    Token next_ = 1;
    std::map<Token, Subscriber> subscribers_;
};

class SimSystemLoad final : public SystemLoad {
public:
    std::optional<CpuTicks> cpuTicks() const override { return ticks; }
    std::optional<ProcessCounters> process(Pid pid) const override {
        auto it = processes.find(pid);
        if (it == processes.end()) return std::nullopt;
        return it->second;
    }

    // Adds `busy` busy ticks (as user time) and `idle` idle ticks to the counters.
    void addTicks(std::uint64_t busy, std::uint64_t idle);

    std::optional<CpuTicks> ticks = CpuTicks{};
    std::map<Pid, ProcessCounters> processes;
};

class SimSounds final : public Sounds {
public:
    std::optional<SoundId> load(const std::string& path) override;
    std::optional<SoundId> named(const std::string& name) override;
    bool play(SoundId sound, std::function<void()> finished) override;
    void stop(SoundId sound) override;

    // Ends playback of `sound` as the system would (its finished handler runs).
    void finish(SoundId sound);

    std::set<std::string> loadableFiles;
    std::set<std::string> systemSounds{"Pop", "Glass"};
    bool playFails = false;
    // What was played, in order: the file path or the system sound's name.
    std::vector<std::string> played;
    std::vector<SoundId> playedIds;
    std::vector<std::string> stopped;

private:
    SoundId next_ = 1;
    std::map<SoundId, std::string> loaded_;
    std::map<SoundId, std::function<void()>> playing_;
};

}  // namespace platform::sim
