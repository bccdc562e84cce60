#pragma once
// The one Keep Awake session of the program: timed or untimed, labelled with who started
// it, holding the power assertions while it runs. Every start and stop in the program goes
// through `start` and `stop`; around them the engine tells the session policy, the rules
// engine and the CPU load watch. Main thread only.
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "awake/PowerSnapshot.h"
#include "awake/SavedSession.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "platform/Power.h"
#include "platform/PowerSources.h"
#include "platform/Sounds.h"

namespace awake {

enum class KeepAwakeStopOrigin { user = 0, replaced = 1, policy = 2, rulesEnded = 3, finished = 4, terminating = 5 };

inline constexpr const char* kManualSource = "Manual session";
inline constexpr const char* kRuleSource = "Automatic rule";
inline constexpr const char* kDownloadSource = "File download";
inline constexpr const char* kCpuSource = "CPU activity";
inline constexpr const char* kLinkSource = "URL link";

// A session keeps the display awake too, not only the machine.
inline constexpr base::Setting<bool> kKeepDisplayAwake{"keepDisplayAwake", false};
// An untimed session starts at launch when no saved one is restored.
inline constexpr base::Setting<bool> kAwakeAtLaunch{"keepAwakeAtLaunch", false};

class RulesLink;
class SessionExtras;
class LoadWatch;

class KeepAwake {
public:
    // How long the service behind the locks may be away (a restart) before the session ends.
    static constexpr base::Duration kHolderGrace = std::chrono::seconds(10);
    // The presets the menus offer; the value is the length in hours.
    enum class Session { off = 0, indefinite = -1, one = 1, two = 2, four = 4, eight = 8 };
    static constexpr std::array<Session, 6> allSessions{Session::off, Session::indefinite, Session::one,
                                                        Session::two, Session::four,       Session::eight};
    static std::optional<Session> sessionFromRaw(int hours);

    struct Dependencies {
        base::Scheduler& scheduler;
        base::Defaults& defaults;
        platform::Power* power = nullptr;                // absent: every session is refused
        platform::PowerSources* powerSources = nullptr;  // absent: always read as on mains power
        platform::Sounds* sounds = nullptr;              // absent: starts and ends make no sound
    };
    explicit KeepAwake(Dependencies deps);
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // The neighbours, connected once after construction.
    void connect(SessionExtras* extras, LoadWatch* loadWatch, RulesLink* rules);
    RulesLink& rules() const { return *rules_; }

    // Starts a session, untimed without `seconds`, replacing a running one. False when
    // refused; the reason is then in lastBlockedReason().
    bool start(std::optional<double> seconds, const std::string& source);
    void stop(KeepAwakeStopOrigin origin);
    // Conveniences for menus, the shortcut and the palette.
    bool startPreset(Session preset, const std::string& source = kManualSource);
    // Stops a running session (user), or starts an untimed one with `source`.
    void toggle(const std::string& source = kManualSource);

    void refreshAssertions();
    void toggleDisplay();

    // The running session as a preset, and whether it matches none of them.
    Session session() const;
    bool isCustom() const;

    bool keepDisplay() const;
    // Why this system cannot hold `kind` at all; nothing when it can (or no power is given).
    std::optional<std::string> unsupported(platform::AssertionKind kind) const {
        return power_ ? power_->unsupported(kind) : std::nullopt;
    }
    bool atLaunch() const;
    void setAtLaunch(bool on);

    // Published state, read by menus, pages, the palette and the scripting commands.
    bool active() const { return active_; }
    const std::string& source() const { return source_; }
    std::optional<double> length() const { return length_; }
    std::optional<base::WallTime> until() const { return until_; }
    const std::optional<std::string>& lastBlockedReason() const { return lastBlockedReason_; }
    void setLastBlockedReason(std::optional<std::string> reason) { lastBlockedReason_ = std::move(reason); }
    const std::string& sessionID() const { return sessionID_; }
    const std::set<std::string>& held() const { return held_; }
    bool isTerminating() const { return isTerminating_; }
    bool sessionCapped() const { return sessionCapped_; }

    // Run after every change that alters what the tray shows.
    std::function<void()> onChange;
    void changed() const {
        if (onChange) onChange();
    }

    // Power sources and the battery cutoff.
    PowerSourceSnapshot readPowerSnapshot() const;
    std::optional<std::string> currentPolicyBlockReason(const PowerSourceSnapshot& snapshot) const;
    void checkBattery();

    // Arms the end timer `remaining` seconds from now (at least 0.05 s).
    void scheduleTimer(double remaining);

    // Launch restore.
    void restoreSessionOnLaunch(base::Defaults& defaults);

    base::Scheduler& scheduler() const { return scheduler_; }
    base::Defaults& defaults() const { return defaults_; }

private:
    struct Acquired {
        std::vector<platform::AssertionId> ids;
        std::set<std::string> labels;
        // The system hold, or the display's alone: without a system bus the X server can
        // still keep the display awake, and a session that does so is worth running.
        bool holdsSomething() const { return labels.count("system") || labels.count("display"); }
    };
    Acquired acquireAssertions(bool suppressDisplay);
    void releaseAll(const std::vector<platform::AssertionId>& ids);
    void refuse(const std::string& reason);
    void saveActiveSession(bool indefinite, std::optional<base::WallTime> until, const std::string& source);
    void playSound(bool starting);
    void stopWatchingPower();
    void holderChanged(bool available);

    base::Scheduler& scheduler_;
    base::Defaults& defaults_;
    platform::Power* power_;
    platform::PowerSources* powerSources_;
    platform::Sounds* sounds_;
    SessionExtras* extras_ = nullptr;
    LoadWatch* loadWatch_ = nullptr;
    RulesLink* rules_;

    bool active_ = false;
    std::string source_ = kManualSource;
    std::optional<double> length_;
    std::optional<base::WallTime> until_;
    std::optional<std::string> lastBlockedReason_;
    std::string sessionID_;
    std::set<std::string> held_;
    bool isTerminating_ = false;
    std::vector<platform::AssertionId> assertions_;
    bool sessionCapped_ = false;
    base::ScheduledTask timer_;
    // Runs out when the service behind the locks stays away: the session then cannot renew them.
    base::ScheduledTask holderGone_;
    platform::PowerSources::Token powerSource_ = 0;
    std::optional<platform::SoundId> cue_;
    // Lets late sound callbacks find out that the engine is gone.
    std::shared_ptr<KeepAwake*> self_;
};

// A fresh random identifier in upper-case UUID text.
std::string newSessionID();

}  // namespace awake
