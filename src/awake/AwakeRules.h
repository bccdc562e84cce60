#pragma once
// The automatic rules engine of Keep Awake. It evaluates the enabled rules whenever a
// piece of system state they depend on changes (or someone asks), starts an untimed
// "Automatic rule" session when they are satisfied and ends the session it started when
// they no longer are. A small state machine keeps it from fighting the user and the
// session policy. It also keeps the idle clock (idle rules, display release) and runs the
// app and download watches. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "awake/AwakeOptions.h"
#include "awake/RulesLink.h"
#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Apps.h"
#include "platform/AudioOutput.h"
#include "platform/Bluetooth.h"
#include "platform/DisplayOutputs.h"
#include "platform/FileEvents.h"
#include "platform/IdleTime.h"
#include "platform/Network.h"
#include "platform/PowerSources.h"
#include "platform/SessionEvents.h"
#include "platform/UsbDevices.h"
#include "platform/Volumes.h"
#include "platform/WorkspaceEvents.h"

namespace awake {

class KeepAwake;
class SessionExtras;

// Exactly the system state the rules read; a missing source means its rules never match.
struct RulesNeeds {
    base::Scheduler& scheduler;
    base::Defaults& defaults;
    platform::Apps* apps = nullptr;
    platform::WorkspaceEvents* workspaceEvents = nullptr;
    platform::SessionEvents* sessionEvents = nullptr;
    platform::PowerSources* powerSources = nullptr;
    platform::Network* network = nullptr;
    platform::Volumes* volumes = nullptr;
    platform::AudioOutput* audio = nullptr;
    platform::UsbDevices* usb = nullptr;
    platform::Bluetooth* bluetooth = nullptr;
    platform::DisplayOutputs* displays = nullptr;
    platform::IdleTime* idle = nullptr;
    platform::FileEvents* files = nullptr;
    // Where folder scans of the download watch run; absent: on the main thread.
    base::SerialQueue* scanQueue = nullptr;
};

// Flags that keep the engine from restarting a session someone else ended.
struct AwakeRuleStateMachine {
    bool rulesSatisfied = false;
    bool autoOwned = false;
    bool userOverrode = false;
    bool suppressedByPolicy = false;
    friend bool operator==(const AwakeRuleStateMachine&, const AwakeRuleStateMachine&) = default;
};

class AwakeRules final : public RulesLink {
public:
    static constexpr double kQuietSeconds = 120;   // a download this long without writes is done
    static constexpr double kPackageScanSeconds = 5;
    static constexpr int kPackageScanEntries = 2000;

    // Loads the options; installs no event source until syncObservers().
    AwakeRules(RulesNeeds needs, KeepAwake& engine, SessionExtras& extras);
    ~AwakeRules() override;
    AwakeRules(const AwakeRules&) = delete;
    AwakeRules& operator=(const AwakeRules&) = delete;

    // --- published state; observers run after every change -----------------------------
    const AwakeOptions& awakeOptions() const { return options_; }
    // Saves and applies new options (the editor replaces the whole record on every edit).
    void setOptions(AwakeOptions options);
    const std::string& problem() const { return problem_; }
    const std::string& summary() const { return summary_; }
    bool isActive() const { return isActive_; }
    bool keepDisplay() const { return keepDisplay_; }
    const std::set<std::string>& heldAssertions() const { return heldAssertions_; }
    int matchVersion() const { return matchVersion_; }
    const std::set<std::string>& matchingRuleIDs() const { return matchingRuleIDs_; }
    const AwakeRuleStateMachine& stateMachine() const { return state_; }

    using ObserverId = std::uint64_t;
    ObserverId observe(std::function<void()> changed);
    void unobserve(ObserverId id);

    // --- watches ----------------------------------------------------------------------
    // Keeps awake until the application quits.
    void watchApp(platform::Pid pid);
    // Keeps awake while the file or folder keeps changing.
    void watchFile(const std::string& path);
    std::optional<platform::Pid> watchedPID() const { return watchedPID_; }
    bool watchingFile() const { return fileToken_ != 0; }

    // --- what the rest of Keep Awake asks (RulesLink) ----------------------------------
    AwakeGeneralOptions options() const override;
    void setProblem(const std::string& text) override;
    void updateSummary() override;
    void evaluate() override;
    void syncObservers() override;
    bool hasEnabledRules() const override;
    void sessionDidStart(bool userInitiated, bool displayInitiallyIdle) override;
    void sessionEnded(bool wasManual, KeepAwakeStopOrigin origin, bool wasCapped) override;
    void clearSession() override;
    void clearUserOverrode() override;
    void clearSuppressedByPolicy() override;
    void configureIdle() override;
    void handleWake() override;
    double systemIdleSeconds() const override;
    bool displayIdleReached() const override { return displayIdleReached_; }
    void restartDisplayIdleClock() override;

    void checkIdle();
    void powerSourceChanged();

    // For tests and the pages: which event sources are installed now.
    struct Sources {
        bool apps = false, activation = false, volumes = false, displays = false, wake = false, power = false,
             network = false, audio = false, usb = false, bluetooth = false, screenSleep = false;
        friend bool operator==(const Sources&, const Sources&) = default;
    };
    Sources installedSources() const;
    const std::vector<int>& idleThresholds() const { return minutes_; }
    bool idleCheckPending() const { return idleDelay_.pending(); }

private:
    bool matches(const AwakeRule& rule);
    std::set<AwakeRule::Kind> neededKinds() const;
    void removeSources();
    void syncScreenSleepObservers(bool needed);
    int releaseThreshold() const;
    void armQuietTimer();
    void scanPackageSignature(const std::string& path, std::uint64_t token, bool initial);
    void published();

    RulesNeeds needs_;
    KeepAwake& engine_;
    SessionExtras& extras_;

    AwakeOptions options_;
    std::string problem_;
    std::string summary_;
    bool isActive_ = false;
    bool keepDisplay_ = false;
    std::set<std::string> heldAssertions_;
    int matchVersion_ = 0;
    std::set<std::string> matchingRuleIDs_;
    AwakeRuleStateMachine state_;
    ObserverId nextObserver_ = 1;
    std::map<ObserverId, std::function<void()>> observers_;

    // Event sources.
    platform::WorkspaceEvents::Token workspaceToken_ = 0;
    bool activationSource_ = false;
    platform::SessionEvents::Token wakeToken_ = 0;
    platform::SessionEvents::Token screenSleepToken_ = 0;
    platform::ChangeWatch::Token volumesToken_ = 0, displaysToken_ = 0, networkToken_ = 0, audioToken_ = 0,
                                 usbToken_ = 0, bluetoothToken_ = 0;
    platform::PowerSources::Token powerToken_ = 0;

    // Idle clock.
    std::vector<int> minutes_;
    std::set<int> idleMatches_;
    base::ScheduledTask idleDelay_;
    bool displayIdleReached_ = false;
    std::optional<base::Instant> displaySessionStart_;
    bool screensAsleep_ = false;

    // Watches.
    std::optional<platform::Pid> watchedPID_;
    platform::FileEvents::Token fileToken_ = 0;
    base::ScheduledTask packageTimer_;
    std::optional<platform::FileSignature> packageSignature_;
    std::uint64_t watchToken_ = 0;
    bool signatureScanInFlight_ = false;
    base::ScheduledTask quiet_;
    // Lets work that comes back from the scan queue find out that the engine is gone.
    std::shared_ptr<AwakeRules*> self_;
};

// Which file the download watch follows for a chosen path: the browser's partial file
// beside it while one exists (".part", ".crdownload"), else the path itself.
std::string downloadWatchTarget(const std::string& chosen, const platform::FileEvents& files);

}  // namespace awake
