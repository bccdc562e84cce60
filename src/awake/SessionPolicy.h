#pragma once
// The user's rules on when Keep Awake sessions may run and how a running one is shown.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Defaults.h"
#include "platform/LocaleClock.h"

namespace awake {

inline constexpr const char* kSessionPolicyKey = "sessionPolicy";

struct SessionPolicy {
    bool acOnly = false;
    bool lowPowerStop = false;
    bool cap = false;
    int limit = 60;  // minutes; used clamped to 5...720
    int releaseDisplayAfter = 0;  // minutes of inactivity; 0 = off
    bool countdown = false;
    bool endOnLock = false;
    bool endOnSleep = false;
    bool endOnUserSwitch = false;
    std::string clock = "System";
    friend bool operator==(const SessionPolicy&, const SessionPolicy&) = default;

    nlohmann::json toJson() const;
    // Missing keys read as their defaults; any value of the wrong type gives nothing.
    static std::optional<SessionPolicy> fromJson(const nlohmann::json& j);
    static SessionPolicy load(const base::Defaults& defaults);
    void save(base::Defaults& defaults) const;

    // The length the cap gives an untimed session, in seconds.
    double cappedSeconds() const;

    // The compact time-left text: "1m", "59m", "1h", "1h 1m".
    static std::string timeLeft(double seconds);
};

// When the countdown shown for `secondsLeft` next drops by a minute (0.05 s late), or
// nothing with a minute or less left.
std::optional<double> countdownDelay(double secondsLeft);

// The end time in the local zone as the policy's clock shows it: "14:15", "2:15 PM", or for
// "System" as `locale` writes a time (24-hour without one).
std::string clockText(const std::string& clock, base::WallTime at, const platform::LocaleClock* locale = nullptr);

}  // namespace awake
