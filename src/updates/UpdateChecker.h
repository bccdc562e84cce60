#pragma once
// The one object that knows whether a newer release exists: a check of the signed feed once
// a day and on demand, and the install of an available release. Main thread only; work off
// it reports back through the scheduler, each result tagged with the job that asked, so that
// a late reply or progress line of an older job changes nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Observers.h"
#include "updates/ReleaseManifest.h"
#include "updates/UpdateSettings.h"

namespace base {
class Defaults;
class Scheduler;
}  // namespace base

namespace updates {

class HttpExchange;

struct UpdateState {
    enum class Kind { idle, checking, upToDate, available, installing, failed };
    Kind kind = Kind::idle;
    base::WallTime checkedAt{};               // upToDate
    std::optional<ReleaseManifest> manifest;  // available
    std::string text;                         // installing: the progress line; failed: the message
    bool operator==(const UpdateState&) const = default;
    static UpdateState of(Kind kind, std::string text = {}) {
        UpdateState s;
        s.kind = kind;
        s.text = std::move(text);
        return s;
    }
};

// What an install starts from, taken on the main thread.
struct InstallRequest {
    std::string url;
    std::string sha256;  // normalized
    std::string version;
    std::int64_t build = 0;
};

// The install job, off the main thread. `progress` and `done` may run on any thread; an
// empty message in `done` means the release is in place and the program should quit.
class Installer {
public:
    virtual ~Installer() = default;
    virtual void start(const InstallRequest& request, std::function<void(std::string)> progress,
                       std::function<void(std::string message)> done) = 0;
};

class UpdateChecker {
public:
    struct Needs {
        base::Scheduler& scheduler;
        base::Defaults& defaults;
        HttpExchange& http;
        UpdateSettings settings;
        Installer* installer = nullptr;
        // The release is in place: hand over and end the program normally; false when the
        // hand-over could not start.
        std::function<bool()> quitForUpdate;
    };
    static constexpr const char* automaticChecksKey = "mossgrid.autoUpdateChecks";
    static constexpr const char* lastAutomaticCheckKey = "mossgrid.lastAutoUpdateCheck";
    static constexpr base::Duration checkDelayAfterLaunch = std::chrono::seconds(25);

    explicit UpdateChecker(Needs needs);
    ~UpdateChecker();

    const UpdateState& state() const { return state_; }
    base::ObserverId observe(std::function<void()> changed) { return observers_.add(std::move(changed)); }
    void unobserve(base::ObserverId id) { observers_.remove(id); }
    const UpdateSettings& settings() const { return needs_.settings; }

    bool automaticChecksEnabled() const { return automatic_; }
    void setAutomaticChecksEnabled(bool on);

    // The daily gate: a silent check when none ran in the last 86,400 s.
    void checkIfDue(base::WallTime now);
    // A manual check publishes checking and its outcome; a silent one only a newer release.
    void check(bool silent);
    void cancelCheckIfNeeded();
    void installAndRelaunch(const ReleaseManifest& manifest);

    // The last update's new copy never started, and the one before it runs again.
    void showFailedUpdate(const std::string& release);
    // Calls checkIfDue 25 s from now on the scheduler.
    void scheduleLaunchCheck();

private:
    void set(UpdateState state);
    void fail(std::string message);
    void finishCheck(std::uint64_t job, bool silent, const struct HttpReply& reply);
    std::string couldNotReach() const;

    Needs needs_;
    UpdateState state_;
    bool automatic_ = true;
    std::uint64_t job_ = 0;  // the newest check or install; older results are dropped
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    base::Observers<> observers_;
    std::uint64_t launchTask_ = 0;
};

}  // namespace updates
