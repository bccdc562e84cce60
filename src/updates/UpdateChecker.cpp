/*
 * Drives update checks and installs as a small state machine: check fetches the feed, finishCheck
 * turns the reply into available, upToDate or failed, and installAndRelaunch hands an accepted
 * manifest to the installer. State changes go through set, which tells the observers. Checks and
 * installs share the counter job_; their callbacks are posted to the scheduler and dropped there
 * unless the checker is alive and their number is still the newest. While the state is installing,
 * new checks, cancels and installs return at once, so the install keeps its number.
 */
#include "updates/UpdateChecker.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/Defaults.h"
#include "base/Scheduler.h"
#include "updates/AppVersion.h"
#include "updates/HttpExchange.h"

namespace updates {

namespace {
using Kind = UpdateState::Kind;

double secondsSince1970(base::WallTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}
}  // namespace

UpdateChecker::UpdateChecker(Needs needs) : needs_(std::move(needs)) {
    auto stored = needs_.defaults.value(automaticChecksKey);
    // A missing or non-boolean setting counts as on.
    automatic_ = stored && stored->is_boolean() ? stored->get<bool>() : true;
}

UpdateChecker::~UpdateChecker() {
    *alive_ = false;
    // The launch task captures `this` without the alive token, so it must be cancelled here.
    if (launchTask_) needs_.scheduler.cancel(launchTask_);
}

void UpdateChecker::set(UpdateState state) {
    // An equal state is not announced, so the same failure twice in a row notifies once. The new
    // state is stored before the observers run, and they can read it through state().
    if (state == state_) return;
    state_ = std::move(state);
    observers_.notify();
}

void UpdateChecker::fail(std::string message) { set(UpdateState::of(Kind::failed, std::move(message))); }

std::string UpdateChecker::couldNotReach() const {
    return "Could not reach " + needs_.settings.host + ". Check your connection or try again later.";
}

void UpdateChecker::setAutomaticChecksEnabled(bool on) {
    automatic_ = on;
    needs_.defaults.setBoolean(automaticChecksKey, on);
    // Notified directly, since the switch is not part of UpdateState and set would see no change.
    observers_.notify();
}

void UpdateChecker::showFailedUpdate(const std::string& release) {
    if (state_.kind == Kind::installing) return;
    fail("Brisklet " + release + " did not start after the update, so the previous version was restored.");
}

void UpdateChecker::scheduleLaunchCheck() {
    if (launchTask_) needs_.scheduler.cancel(launchTask_);
    launchTask_ = needs_.scheduler.after(checkDelayAfterLaunch, [this] {
        // Cleared first, since the task has fired and there is nothing left to cancel.
        launchTask_ = 0;
        checkIfDue(needs_.scheduler.clock().wallNow());
    });
}

void UpdateChecker::checkIfDue(base::WallTime now) {
    // A silent check started during a manual one would take the newer job number and drop the
    // manual reply; staying quiet on failure, it could leave checking on show.
    if (state_.kind == Kind::installing || state_.kind == Kind::checking || state_.kind == Kind::available) return;
    if (!automatic_) return;
    double nowSeconds = secondsSince1970(now);
    // A missing, non-numeric, infinite or non-positive time counts as never; one in the
    // future as less than a day ago.
    if (auto last = needs_.defaults.value(lastAutomaticCheckKey); last && last->is_number()) {
        double at = last->get<double>();
        // A check 86,399 s ago still blocks this one; at exactly 86,400 s it goes ahead.
        if (std::isfinite(at) && at > 0 && nowSeconds - at < 86'400) return;
    }
    // Written before the check runs, so one that fails also uses up the day's attempt.
    needs_.defaults.setNumber(lastAutomaticCheckKey, nowSeconds);
    check(true);
}

void UpdateChecker::check(bool silent) {
    if (state_.kind == Kind::installing) return;
    std::uint64_t job = ++job_;  // drops the result of any check still running
    auto feed = needs_.settings.feedURL();
    if (!feed) {
        if (!silent) fail("Invalid update feed URL.");
        return;
    }
    if (!silent) set(UpdateState::of(Kind::checking));
    HttpRequest request;
    request.url = *feed;
    request.headers.push_back("User-Agent: Brisklet/" + needs_.settings.version);
    request.timeoutSeconds = 10;
    request.maxBody = 1 << 20;
    std::weak_ptr<bool> alive = alive_;
    // Taken as a reference of its own because the reply may arrive after this object is gone, when
    // needs_ can no longer be read. The scheduler must therefore outlive pending requests.
    base::Scheduler& scheduler = needs_.scheduler;
    needs_.http.send(std::move(request), [this, alive, &scheduler, job, silent](HttpReply reply) {
        scheduler.post([this, alive, job, silent, reply = std::move(reply)] {
            auto token = alive.lock();
            // Tested inside the posted task, on the scheduler's thread, where job_ and state_ may
            // be touched.
            if (!token || !*token || job != job_) return;
            finishCheck(job, silent, reply);
        });
    });
}

void UpdateChecker::finishCheck(std::uint64_t, bool silent, const HttpReply& reply) {
    // An install cannot be replaced by the outcome of a check.
    if (state_.kind == Kind::installing) return;
    auto quietly = [&](std::string message) {
        if (!silent) fail(std::move(message));
    };
    if (!reply.reached) return quietly(couldNotReach());
    if (reply.status < 200 || reply.status > 299)
        return quietly("Update feed is not reachable right now. Check " + needs_.settings.host + ".");
    // A body past the cap is not a manifest.
    auto manifest = reply.tooLarge ? std::nullopt : ReleaseManifest::decode(reply.body);
    if (!manifest) return quietly(couldNotReach());
    // Address and signature are judged before the version is compared, so a manifest that fails
    // either is never offered as available.
    if (!safeDownloadURL(*manifest, needs_.settings.host))
        return quietly("Release manifest contained an untrusted download host.");
    if (!verifySignature(*manifest, releaseKeyFromBase64(needs_.settings.releaseKey)))
        return quietly("Release manifest signature verification failed.");
    if (isNewer(manifest->version, manifest->build, needs_.settings.version, needs_.settings.build)) {
        UpdateState available = UpdateState::of(Kind::available);
        available.manifest = std::move(manifest);
        set(std::move(available));
        return;
    }
    // A silent check that finds nothing newer leaves the state as it was, including an earlier
    // failure message.
    if (silent) return;
    UpdateState upToDate = UpdateState::of(Kind::upToDate);
    upToDate.checkedAt = needs_.scheduler.clock().wallNow();
    set(std::move(upToDate));
}

void UpdateChecker::cancelCheckIfNeeded() {
    if (state_.kind == Kind::installing) return;
    // The request itself is not stopped; the new number makes its reply count as outdated. During
    // an install this would drop the install's outcome and leave installing on show, hence the
    // return above.
    ++job_;
    if (state_.kind == Kind::checking) set(UpdateState::of(Kind::idle));
}

void UpdateChecker::installAndRelaunch(const ReleaseManifest& manifest) {
    if (state_.kind == Kind::installing) return;
    // The checks of finishCheck are repeated because the manifest comes from the caller, and the
    // checksum, which a check does not look at, is required here.
    auto url = safeDownloadURL(manifest, needs_.settings.host);
    if (!url) return fail("Untrusted download host in release manifest. Update aborted.");
    auto sha = normalizedSHA256(manifest.sha256);
    if (!sha) return fail("Release manifest is missing a valid 64-character SHA-256 checksum. Update aborted.");
    if (!verifySignature(manifest, releaseKeyFromBase64(needs_.settings.releaseKey)))
        return fail("Release manifest signature verification failed. Update aborted.");
    if (!needs_.installer) return fail("Updates cannot be installed by this copy of Brisklet.");
    // Taken only once the refusals are past; from here on, the reply of a check still running is
    // dropped.
    std::uint64_t job = ++job_;
    set(UpdateState::of(Kind::installing, "Downloading Brisklet " + manifest.version + "…"));
    std::weak_ptr<bool> alive = alive_;
    base::Scheduler& scheduler = needs_.scheduler;
    // Progress and the outcome travel through the one main-thread queue in the order they
    // were sent; a progress line counts only while this job is installing, so one that
    // lands after a failure cannot bring "installing" back.
    auto progress = [this, alive, &scheduler, job](std::string line) {
        scheduler.post([this, alive, job, line = std::move(line)] {
            auto token = alive.lock();
            if (!token || !*token || job != job_ || state_.kind != Kind::installing) return;
            set(UpdateState::of(Kind::installing, line));
        });
    };
    auto done = [this, alive, &scheduler, job](std::string message) {
        scheduler.post([this, alive, job, message = std::move(message)] {
            auto token = alive.lock();
            if (!token || !*token || job != job_ || state_.kind != Kind::installing) return;
            // fail ends the installing state, so later progress lines of this job are ignored by
            // the test above.
            if (!message.empty()) return fail(message);
            // After a successful hand-over the state stays installing, which keeps new checks and
            // installs out while the program quits.
            if (!needs_.quitForUpdate || !needs_.quitForUpdate())
                fail("Update failed: the new copy could not be handed over to.");
        });
    };
    needs_.installer->start({.url = *url, .sha256 = *sha, .version = needs_.settings.version, .build = needs_.settings.build},
                            std::move(progress), std::move(done));
}

}  // namespace updates
