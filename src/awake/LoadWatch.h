#pragma once
// Keeps the machine awake while it is busy: for a limited watch the host's CPU load is
// read every 15 s; a reading at or above the threshold starts a "CPU activity" session
// and two lower readings in a row end it. The watch only ends the session it started,
// never starts one while another runs, and pauses while the session policy forbids
// sessions. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Scheduler.h"
#include "platform/SystemLoad.h"

namespace awake {

class KeepAwake;
class SessionExtras;

// The host's cumulative CPU ticks.
struct HostUsage {
    std::uint64_t busy = 0;   // user + system + nice
    std::uint64_t total = 0;  // busy + idle
    static std::optional<HostUsage> read(const platform::SystemLoad* load);
    // The load in percent since `earlier`; nothing when a counter wrapped or went back.
    std::optional<double> loadSince(const HostUsage& earlier) const;
};

// Which session the watch owns, and how many low readings came in a row.
struct LoadWatchTracker {
    enum class Kind { none, startSession, releaseSession };
    struct Action {
        Kind kind = Kind::none;
        std::string sessionID;  // for releaseSession
        friend bool operator==(const Action&, const Action&) = default;
    };

    std::optional<std::string> ownedSessionID;
    int lowCount = 0;
    friend bool operator==(const LoadWatchTracker&, const LoadWatchTracker&) = default;

    void syncActiveSession(bool active, const std::optional<std::string>& currentID);
    void sessionDidStop(const std::string& id);
    // The decision of one reading.
    Action decide(const std::optional<std::string>& blockReason, double load, int threshold, bool sessionActive);
};

class LoadWatch {
public:
    static constexpr base::Duration kInterval = std::chrono::seconds(15);

    LoadWatch(KeepAwake& engine, SessionExtras& extras, platform::SystemLoad* load);
    ~LoadWatch();
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;

    void start();
    void stop();
    bool watching() const { return running_; }
    // The session policy, which writes the watch's end time for the views.
    const SessionExtras& extras() const { return extras_; }

    // Told by the session engine after every stop of a running session.
    void sessionDidStop(const std::string& id) { tracker.sessionDidStop(id); }

    // Published state; onChange runs after each change.
    std::optional<base::WallTime> until;
    std::optional<double> last;
    std::optional<std::string> pausedReason;
    int threshold = 30;
    int minutes = 60;
    LoadWatchTracker tracker;
    std::function<void()> onChange;

private:
    void scheduleNext();
    void sample();
    void carryOut(const LoadWatchTracker::Action& action);
    void release();
    bool timeIsUp() const;
    void changed() {
        if (onChange) onChange();
    }

    KeepAwake& engine_;
    SessionExtras& extras_;
    platform::SystemLoad* load_;
    bool running_ = false;
    HostUsage previous_;
    base::ScheduledTask job_;
};

}  // namespace awake
