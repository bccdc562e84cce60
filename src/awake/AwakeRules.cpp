/*
 * Turns system state into keep-awake sessions: callbacks from the installed sources lead to
 * evaluate(), which matches the enabled rules and starts or stops the session through the engine.
 * The flags in state_ carry decisions from sessionEnded() to the next evaluation, so a session
 * that was stopped is not restarted at once. syncObservers() must follow a change of rules or of
 * the watched app, since it installs sources just for what is then needed. checkIdle() runs its
 * own timer for idle rules and display release. App and file watches share one session, which
 * clearSession() resets before a new watch is recorded.
 */
#include "awake/AwakeRules.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <nlohmann/json.hpp>

#include "awake/KeepAwake.h"
#include "awake/RuleMatching.h"
#include "awake/SessionExtras.h"

namespace awake {

namespace {

using Kind = AwakeRule::Kind;
using platform::SessionEvent;
using platform::WorkspaceEventKind;

// The generator is seeded once, on the first call, and later calls continue the same sequence.
// Setting the lowest bit makes each token odd, so a drawn 6 becomes 7.
std::uint64_t freshToken() {
    static std::mt19937_64 random{std::random_device{}()};
    return random() | 1;  // never 0, which means "no watch"
}

// Trailing slashes go first, so "/Volumes/Disk/" gives "Disk". The size check keeps a lone "/"
// from being emptied by the loop; its last component is then the empty string.
std::string lastPathComponent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length test must come first, because the unsigned subtraction would wrap for a text shorter
// than the suffix. The comparison is case-sensitive.
bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// ".part" is tried first and wins when both partial files exist. A folder with such a name does
// not count.
std::string downloadWatchTarget(const std::string& chosen, const platform::FileEvents& files) {
    for (const char* partial : {".part", ".crdownload"}) {
        auto beside = chosen + partial;
        if (files.kind(beside) == platform::FileEvents::Kind::File) return beside;
    }
    return chosen;
}

// self_ points at a shared cell that holds this object's address. Posted work keeps just a weak
// reference to the cell, so it can neither extend the engine's life nor reach it after
// destruction.
AwakeRules::AwakeRules(RulesNeeds needs, KeepAwake& engine, SessionExtras& extras)
    : needs_(needs), engine_(engine), extras_(extras), self_(std::make_shared<AwakeRules*>(this)) {
    options_ = AwakeOptions::fromJson(needs_.defaults.document(kAwakeRulesKey));
}

AwakeRules::~AwakeRules() {
    // A scan still running reports to nobody: its result finds the engine gone.
    *self_ = nullptr;
    // Scan jobs use raw pointers to the file source and the scheduler. The cell is cleared before
    // the drain so that results posted by the last jobs are ignored.
    if (needs_.scanQueue) needs_.scanQueue->drain();
    removeSources();
    syncScreenSleepObservers(false);
    // removeSources() leaves the screen-sleep and file subscriptions alone, so both are ended
    // separately here; their callbacks hold this object's address.
    if (fileToken_ && needs_.files) needs_.files->unwatch(fileToken_);
}

// --- published state ---------------------------------------------------------------------

AwakeRules::ObserverId AwakeRules::observe(std::function<void()> changed) {
    // Ids count up from 1 and are not reused, so removing an old id cannot hit a newer observer.
    observers_[nextObserver_] = std::move(changed);
    return nextObserver_++;
}

void AwakeRules::unobserve(ObserverId id) { observers_.erase(id); }

void AwakeRules::published() {
    // Observers may add or remove observers while they run, so the loop walks a copy. One removed
    // during the round is skipped, and one added has to wait for the next round.
    auto copy = observers_;
    for (auto& [id, f] : copy)
        if (observers_.contains(id)) f();
}

AwakeGeneralOptions AwakeRules::options() const {
    return {options_.sound,    options_.showEnd,  options_.cutoff,     options_.preventDiskIdle,
            options_.hideIcon, options_.iconPath, options_.startSound, options_.endSound};
}

void AwakeRules::setProblem(const std::string& text) {
    // Unchanged text returns early, so repeating the same problem does not wake the observers.
    if (problem_ == text) return;
    problem_ = text;
    published();
}

// The old record is kept aside so that each follow-up step runs just for the fields that differ.
// The new one is stored, saved and published before any of those steps, which read options_
// themselves.
void AwakeRules::setOptions(AwakeOptions options) {
    auto old = std::move(options_);
    options_ = std::move(options);
    needs_.defaults.setDocument(kAwakeRulesKey, options_.toJson());
    published();
    // Edited rules get a fresh chance: a stop by the user or the policy applied to the former set,
    // so both flags are dropped before evaluating.
    if (options_.rules != old.rules || options_.all != old.all || options_.keptAsStored != old.keptAsStored) {
        state_.userOverrode = false;
        state_.suppressedByPolicy = false;
        syncObservers();
        evaluate();
    }
    if (options_.preventDiskIdle != old.preventDiskIdle) engine_.refreshAssertions();
    if (options_.showEnd != old.showEnd || options_.hideIcon != old.hideIcon) extras_.refreshCountdown();
    engine_.checkBattery();
    // A new cutoff can lift a block that kept a session from starting. With no session running and
    // no block left, the recorded reason, the problem text and the suppression are cleared, and
    // evaluate() may start one.
    if (!engine_.active() && options_.cutoff != old.cutoff) {
        if (!engine_.currentPolicyBlockReason(engine_.readPowerSnapshot())) {
            engine_.setLastBlockedReason(std::nullopt);
            setProblem("");
            state_.suppressedByPolicy = false;
        }
        evaluate();
    }
    engine_.changed();
}

bool AwakeRules::hasEnabledRules() const { return awake::hasEnabledRules(options_); }

// Copies the engine's state into the published fields so that readers see one consistent snapshot.
// Observers run even when nothing differs.
void AwakeRules::updateSummary() {
    isActive_ = engine_.active();
    keepDisplay_ = engine_.keepDisplay();
    heldAssertions_ = engine_.held();
    if (!isActive_) summary_ = "Normal sleep schedule";
    else if (auto until = engine_.until()) summary_ = "Awake until " + extras_.systemTime(*until);
    else summary_ = "Awake (" + engine_.source() + ")";
    published();
}

// --- evaluation --------------------------------------------------------------------------

void AwakeRules::evaluate() {
    // A watched application that is gone ends the session at once, and the rules are not looked at
    // in this pass. Without an application source the lookup is empty too, which has the same
    // result.
    if (watchedPID_) {
        auto app = needs_.apps ? needs_.apps->app(*watchedPID_) : std::nullopt;
        if (!app) {
            engine_.stop(KeepAwakeStopOrigin::finished);
            return;
        }
    }
    std::set<std::string> matched;
    std::size_t enabled = 0;
    for (auto& rule : options_.rules) {
        if (!rule.enabled) continue;
        // Counted before validation on purpose: an enabled but invalid rule cannot match, so with
        // three enabled rules and one invalid, at most two match and the all-rules mode stays
        // unsatisfied.
        ++enabled;
        if (validationError(rule)) continue;
        if (matches(rule)) matched.insert(rule.id);
    }
    // Rules this version cannot read are shown as such and left out: counting them would
    // keep an all-rule set from ever being satisfied, for a reason the user cannot change here.
    matchingRuleIDs_ = matched;
    // Without the enabled > 0 test, the all-rules mode would hold with no enabled rule, since 0 ==
    // 0.
    bool satisfied = enabled > 0 && (options_.all ? matched.size() == enabled : !matched.empty());

    bool running = engine_.active();
    bool automatic = running && engine_.source() == kRuleSource;
    // A running session is left as it is, whoever started it. With none running, the rules start
    // one unless the user or the policy ended the last, and autoOwned records whether that start
    // succeeded.
    if (satisfied) {
        state_.rulesSatisfied = true;
        if (!running) {
            state_.autoOwned = false;
            if (!state_.userOverrode && !state_.suppressedByPolicy)
                state_.autoOwned = engine_.start(std::nullopt, kRuleSource);
        }
    } else {
        // Ownership is read before the reset wipes it. The reset also forgets a user's stop, so an
        // override lasts until the rules fail once, and their next match can start a session
        // again. Just a session that has the rule source and is owned by the rules is ended here.
        bool owned = state_.autoOwned;
        state_ = {};
        if (automatic && owned) engine_.stop(KeepAwakeStopOrigin::rulesEnded);
    }
    // Goes up with each completed evaluation, even if the same rules match as before.
    ++matchVersion_;
    updateSummary();
}

bool AwakeRules::matches(const AwakeRule& rule) {
    auto value = trimmed(rule.value);
    // Kinds that have a hint need a value. A blank one ends here, so the branches below do not
    // search for an empty text.
    if (hint(rule.kind) && value.empty()) return false;
    // An empty name is passed on as absent, so the matcher does not compare against an empty text.
    auto optionalName = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional(s); };
    switch (rule.kind) {
        case Kind::running: {
            if (!needs_.apps) return false;
            for (auto& app : needs_.apps->running())
                if (matchesApp(value, optionalName(app.bundleId), optionalName(app.name))) return true;
            return false;
        }
        case Kind::active: {
            auto front = needs_.apps ? needs_.apps->frontmost() : std::nullopt;
            return front && matchesApp(value, optionalName(front->bundleId), optionalName(front->name));
        }
        case Kind::volume: {
            auto volumes = needs_.volumes ? needs_.volumes->mounted() : std::nullopt;
            if (!volumes) return false;
            // A volume can match by its name or by the last part of its mount point, so
            // "/Volumes/Backup" is also found as "Backup".
            return std::ranges::any_of(*volumes, [&](auto& v) {
                return matchesVolume(value, optionalName(v.name), lastPathComponent(v.mountPoint));
            });
        }
        case Kind::external:
        case Kind::mirror: {
            auto displays = needs_.displays ? needs_.displays->active() : std::nullopt;
            if (!displays) return false;
            return std::ranges::any_of(*displays, [&](auto& d) {
                return rule.kind == Kind::external ? !d.builtIn : d.mirrored;
            });
        }
        case Kind::ac: return engine_.readPowerSnapshot().onAC;
        case Kind::battery: return engine_.readPowerSnapshot().onBattery;
        case Kind::charging: {
            auto s = engine_.readPowerSnapshot();
            return std::ranges::any_of(s.batteries, [](auto& b) { return b.isCharging; });
        }
        // One battery at or above the level is enough: with 80 typed, batteries at 79 and 85
        // percent match. Without a battery the rule does not match.
        case Kind::level: {
            auto level = wholeNumber(value);
            if (!level || *level < 0 || *level > 100) return false;
            auto s = engine_.readPowerSnapshot();
            return std::ranges::any_of(s.batteries, [&](auto& b) { return b.percent >= *level; });
        }
        case Kind::output: {
            auto name = needs_.audio ? needs_.audio->defaultOutputName() : std::nullopt;
            return name && containsIgnoringCase(*name, value);
        }
        case Kind::address:
        case Kind::dns:
        case Kind::wifi:
        case Kind::vpn:
        case Kind::cisco: {
            auto state = needs_.network ? needs_.network->read() : std::nullopt;
            if (!state) return false;
            auto listed = [&](const std::vector<std::string>& list) { return std::ranges::find(list, value) != list.end(); };
            for (auto& c : state->connections) {
                // Each break leaves just this inner switch, so the loop goes on to the next
                // connection. The default branch serves the cisco kind, which needs both a VPN
                // connection and one of the two names.
                switch (rule.kind) {
                    case Kind::address: if (listed(c.addresses)) return true; break;
                    case Kind::dns: if (listed(c.dnsServers)) return true; break;
                    case Kind::wifi: if (!c.wifiName.empty() && equalIgnoringCase(c.wifiName, value)) return true; break;
                    case Kind::vpn: if (c.vpn) return true; break;
                    default:
                        if (c.vpn && (containsIgnoringCase(c.name, "cisco") || containsIgnoringCase(c.name, "anyconnect")))
                            return true;
                }
            }
            // An address may belong to an interface that no listed connection reports, so
            // interfaces are searched as well. The VPN kind likewise falls back on the interface
            // list when no connection is marked as one.
            if (rule.kind == Kind::address)
                for (auto& i : state->interfaces)
                    if (listed(i.ipv4) || listed(i.ipv6)) return true;
            if (rule.kind == Kind::vpn) return hasActiveVPN(state->interfaces);
            return false;
        }
        case Kind::usb: {
            auto devices = needs_.usb ? needs_.usb->devices() : std::nullopt;
            if (!devices) return false;
            for (auto& d : *devices)
                for (auto& n : d.names)
                    if (!n.empty() && containsIgnoringCase(n, value)) return true;
            return false;
        }
        case Kind::bluetooth: {
            auto devices = needs_.bluetooth ? needs_.bluetooth->devices() : std::nullopt;
            if (!devices) return false;
            return std::ranges::any_of(*devices, [&](auto& d) {
                return d.paired && d.connected && !d.name.empty() && containsIgnoringCase(d.name, value);
            });
        }
        case Kind::idle: {
            auto minutes = wholeNumber(value);
            if (!minutes || *minutes < 1 || *minutes > 1440) return false;
            // The stored matches are asked first, so the rule agrees with the last checkIdle().
            // Otherwise the clock is read now: a value of 15 needs 900 idle seconds.
            return idleMatches_.contains(static_cast<int>(*minutes)) || systemIdleSeconds() >= *minutes * 60.0;
        }
    }
    return false;
}

// --- session bookkeeping -----------------------------------------------------------------

void AwakeRules::sessionEnded(bool wasManual, KeepAwakeStopOrigin origin, bool wasCapped) {
    // Runs for each way a session can end and decides whether the rules may start another. Being
    // replaced, or ended by the rules, sets neither blocking flag.
    displaySessionStart_.reset();
    displayIdleReached_ = false;
    state_.autoOwned = false;
    switch (origin) {
        case KeepAwakeStopOrigin::replaced:
        case KeepAwakeStopOrigin::rulesEnded: break;
        case KeepAwakeStopOrigin::policy: state_.suppressedByPolicy = true; break;
        // Just a manual session that finished without being capped lets the rules take over
        // straight away. A finished automatic or capped one counts as overridden, otherwise
        // still-satisfied rules would restart it at the next evaluation.
        case KeepAwakeStopOrigin::finished: state_.userOverrode = !(wasManual && !wasCapped); break;
        case KeepAwakeStopOrigin::user:
        case KeepAwakeStopOrigin::terminating: state_.userOverrode = true; break;
    }
}

void AwakeRules::clearUserOverrode() { state_.userOverrode = false; }
void AwakeRules::clearSuppressedByPolicy() { state_.suppressedByPolicy = false; }

// When the power state no longer blocks a session, the suppression must be lifted before
// evaluate(), which would otherwise refuse to start one.
void AwakeRules::powerSourceChanged() {
    if (!engine_.active() && !engine_.currentPolicyBlockReason(engine_.readPowerSnapshot())) {
        engine_.setLastBlockedReason(std::nullopt);
        setProblem("");
        state_.suppressedByPolicy = false;
    }
    evaluate();
}

// The idle state is measured again before the rules are evaluated, so idle rules do not rely on
// matches from before the sleep.
void AwakeRules::handleWake() {
    screensAsleep_ = false;
    if (!minutes_.empty()) checkIdle();
    else if (engine_.active() && engine_.keepDisplay() && extras_.options().releaseDisplayAfter > 0) checkIdle();
    evaluate();
}

// --- event sources -----------------------------------------------------------------------

std::set<Kind> AwakeRules::neededKinds() const {
    std::set<Kind> kinds;
    for (auto& r : options_.rules)
        if (r.enabled) kinds.insert(r.kind);
    return kinds;
}

// Every token is zeroed even if its source is missing, so the function can be called repeatedly
// and installedSources() stays correct.
void AwakeRules::removeSources() {
    if (workspaceToken_ && needs_.workspaceEvents) needs_.workspaceEvents->unsubscribe(workspaceToken_);
    workspaceToken_ = 0;
    activationSource_ = false;
    if (wakeToken_ && needs_.sessionEvents) needs_.sessionEvents->unsubscribe(wakeToken_);
    wakeToken_ = 0;
    if (powerToken_ && needs_.powerSources) needs_.powerSources->unwatch(powerToken_);
    powerToken_ = 0;
    auto drop = [](platform::ChangeWatch* source, platform::ChangeWatch::Token& token) {
        if (token && source) source->unwatch(token);
        token = 0;
    };
    drop(needs_.volumes, volumesToken_);
    drop(needs_.displays, displaysToken_);
    drop(needs_.network, networkToken_);
    drop(needs_.audio, audioToken_);
    drop(needs_.usb, usbToken_);
    drop(needs_.bluetooth, bluetoothToken_);
}

// Rebuilds the subscriptions from nothing instead of comparing old and new needs, so no source is
// subscribed twice.
void AwakeRules::syncObservers() {
    removeSources();
    auto kinds = neededKinds();
    auto needs = [&](std::initializer_list<Kind> any) {
        return std::ranges::any_of(any, [&](Kind k) { return kinds.contains(k); });
    };
    auto later = [this] {
        // Sound and USB changes arrive in bursts; the evaluation waits for the next turn.
        needs_.scheduler.post([alive = std::weak_ptr(self_)] {
            if (auto self = alive.lock(); self && *self) (*self)->evaluate();
        });
    };

    if (needs({Kind::bluetooth}) && needs_.bluetooth) bluetoothToken_ = needs_.bluetooth->watch([this] { evaluate(); });
    configureIdle();

    bool appEvents = watchedPID_ || needs({Kind::running, Kind::active});
    // Activations matter just to the active kind. The other users of this subscription, running
    // rules and the app watch, need launches and quits, and the callback filters out the rest.
    activationSource_ = needs({Kind::active});
    if (appEvents && needs_.workspaceEvents) {
        workspaceToken_ = needs_.workspaceEvents->subscribe([this](const platform::WorkspaceEvent& e) {
            bool launchOrQuit = e.kind == WorkspaceEventKind::AppLaunched || e.kind == WorkspaceEventKind::AppTerminated;
            if (launchOrQuit || (activationSource_ && e.kind == WorkspaceEventKind::AppActivated)) evaluate();
        });
    }
    if (needs({Kind::volume}) && needs_.volumes) volumesToken_ = needs_.volumes->watch([this] { evaluate(); });
    if (needs({Kind::external, Kind::mirror}) && needs_.displays)
        displaysToken_ = needs_.displays->watch([this] { evaluate(); });
    // State may have changed unnoticed during sleep, so any enabled rule or a watched application
    // needs the wake event.
    if ((watchedPID_ || !kinds.empty()) && needs_.sessionEvents)
        wakeToken_ = needs_.sessionEvents->subscribe({SessionEvent::DidWake}, [this](SessionEvent) { handleWake(); });
    bool powerKinds = needs({Kind::battery, Kind::ac, Kind::charging, Kind::level});
    // Rules unrelated to power still need this watch when the policy depends on it, so that a
    // suppressed session can be tried again once the power state changes.
    if ((powerKinds || (!kinds.empty() && (extras_.options().acOnly || options_.cutoff > 0))) && needs_.powerSources)
        powerToken_ = needs_.powerSources->watch([this] { powerSourceChanged(); });
    if (needs({Kind::address, Kind::dns, Kind::vpn, Kind::cisco, Kind::wifi}) && needs_.network)
        networkToken_ = needs_.network->watch([this] { evaluate(); });
    if (needs({Kind::output}) && needs_.audio) audioToken_ = needs_.audio->watch(later);
    if (needs({Kind::usb}) && needs_.usb) usbToken_ = needs_.usb->watch(later);

    extras_.syncLowPowerRuleObserver();
}

AwakeRules::Sources AwakeRules::installedSources() const {
    return {workspaceToken_ != 0, workspaceToken_ != 0 && activationSource_,
            volumesToken_ != 0,   displaysToken_ != 0,
            wakeToken_ != 0,      powerToken_ != 0,
            networkToken_ != 0,   audioToken_ != 0,
            usbToken_ != 0,       bluetoothToken_ != 0,
            screenSleepToken_ != 0};
}

// --- idle clock --------------------------------------------------------------------------

double AwakeRules::systemIdleSeconds() const {
    // A missing, infinite, NaN or negative reading becomes 0, as if input had just happened, so a
    // bad reading cannot make an idle rule match.
    auto s = needs_.idle ? needs_.idle->idleSeconds() : std::nullopt;
    return s && std::isfinite(*s) && *s >= 0 ? *s : 0;
}

// In minutes; 0 means that no display release applies now, either because no session holds the
// display or because the option is off.
int AwakeRules::releaseThreshold() const {
    return engine_.active() && engine_.keepDisplay() ? extras_.options().releaseDisplayAfter : 0;
}

// The set removes duplicates and sorts, so rules for 30, 5 and 30 minutes give 5, 30. checkIdle()
// relies on that ascending order.
void AwakeRules::configureIdle() {
    std::set<int> thresholds;
    for (auto& r : options_.rules) {
        if (!r.enabled || r.kind != Kind::idle) continue;
        auto n = wholeNumber(r.value);
        if (n && *n >= 1 && *n <= 1440) thresholds.insert(static_cast<int>(*n));
    }
    minutes_.assign(thresholds.begin(), thresholds.end());
    idleDelay_.cancel();
    // Matches for thresholds that no rule uses any more are dropped, since matches() would still
    // find them.
    std::erase_if(idleMatches_, [&](int m) { return !thresholds.contains(m); });
    int release = releaseThreshold();
    if (release == 0) {
        displayIdleReached_ = false;
        displaySessionStart_.reset();
    }
    if (!minutes_.empty()) {
        syncScreenSleepObservers(true);
        checkIdle();
    } else if (engine_.active() && engine_.keepDisplay()) {
        syncScreenSleepObservers(release > 0);
        if (release > 0) checkIdle();
    } else {
        syncScreenSleepObservers(false);
    }
}

void AwakeRules::syncScreenSleepObservers(bool needed) {
    if (!needs_.sessionEvents) return;
    if (needed && !screenSleepToken_) {
        screenSleepToken_ = needs_.sessionEvents->subscribe(
            {SessionEvent::DisplaysDidSleep, SessionEvent::DisplaysDidWake}, [this](SessionEvent e) {
                screensAsleep_ = e == SessionEvent::DisplaysDidSleep;
                checkIdle();
            });
    } else if (!needed && screenSleepToken_) {
        needs_.sessionEvents->unsubscribe(screenSleepToken_);
        screenSleepToken_ = 0;
        // Once unsubscribed, no wake event would clear this flag, and a stale true would slow the
        // checks of a later session.
        screensAsleep_ = false;
    }
}

// Measures idle time, updates the reached thresholds and the display release, then arms the next
// check. With nothing to watch it returns with no timer pending.
void AwakeRules::checkIdle() {
    idleDelay_.cancel();
    int release = releaseThreshold();
    if (minutes_.empty() && release <= 0) return;
    double s = systemIdleSeconds();
    std::set<int> reached;
    for (int m : minutes_)
        if (s >= m * 60.0) reached.insert(m);
    // Display release counts idle time from the session's start at the earliest. With 600 idle
    // seconds in a session 120 seconds old, t is 120, so a release after 5 minutes still waits.
    // Idle rules use the uncapped s.
    double t = s;
    if (displaySessionStart_) {
        double elapsed = std::chrono::duration<double>(needs_.scheduler.now() - *displaySessionStart_).count();
        t = std::min(s, std::max(elapsed, 0.0));
    }
    bool released = release >= 1 && t >= release * 60.0;

    // Changes are detected before the new values are stored, and the values are stored before the
    // engine or evaluate() is called, because both can read them back.
    bool releaseChanged = released != displayIdleReached_;
    bool reachedChanged = reached != idleMatches_;
    idleMatches_ = reached;
    displayIdleReached_ = released;

    bool displaySession = engine_.active() && engine_.keepDisplay();
    bool wanted = displaySession && (release < 1 || !released);
    bool held = engine_.held().contains("display");
    // Compares what should be held with what is held, so an assertion that has drifted is
    // corrected even if the release state did not change.
    bool mismatch = engine_.active() && wanted != held;
    if (releaseChanged || mismatch) {
        if (mismatch) engine_.refreshAssertions();
        engine_.changed();
    }
    if (reachedChanged) evaluate();

    std::optional<double> pending;
    for (int m : minutes_)
        if (!reached.contains(m)) {
            // The first unreached threshold is the nearest one. The floor of one second keeps the
            // timer from firing in a tight loop.
            pending = std::max(m * 60.0 - s, 1.0);
            break;
        }
    if (release > 0 && !released) {
        double l = std::max(release * 60.0 - t, 1.0);
        pending = pending ? std::min(*pending, l) : l;
    }
    bool somethingReached = !reached.empty() || released;
    std::optional<double> delay;
    if (!pending) {
        if (!screensAsleep_ && somethingReached) delay = 60;
    } else {
        double d = std::max(*pending, 1.0);
        // Once something is reached, the clock is read at least every 60 seconds to notice the
        // user's return. With thresholds of 5 and 30 minutes and 400 idle seconds, 1400 remain, so
        // the delay is 60. At 100 seconds nothing is reached and it is the full 200. With the
        // screens asleep the short polling is dropped, as their wake event runs this check.
        delay = screensAsleep_ || !somethingReached ? d : std::min(d, 60.0);
    }
    if (delay) idleDelay_.after(needs_.scheduler, base::fromSeconds(*delay), [this] { checkIdle(); });
}

void AwakeRules::sessionDidStart(bool userInitiated, bool displayInitiallyIdle) {
    // A session the user starts counts display idleness from now. An automatic one has no start
    // mark, so idle time from before it counts in full.
    if (userInitiated) displaySessionStart_ = needs_.scheduler.now();
    else displaySessionStart_.reset();
    displayIdleReached_ = displayInitiallyIdle && extras_.options().releaseDisplayAfter > 0;
    screensAsleep_ = false;
}

// Resets the state alone; a check that is already pending keeps its time.
void AwakeRules::restartDisplayIdleClock() {
    displaySessionStart_ = needs_.scheduler.now();
    displayIdleReached_ = false;
    screensAsleep_ = false;
}

// --- watches -----------------------------------------------------------------------------

void AwakeRules::watchApp(platform::Pid pid) {
    auto app = needs_.apps ? needs_.apps->app(pid) : std::nullopt;
    if (!app) {
        setProblem("That app has closed.");
        return;
    }
    auto source = app->name.empty() ? std::string("App running") : app->name;
    // The session starts first, so a refusal returns before this function clears the existing
    // watch. The pid is set after clearSession(), which would erase it.
    if (!engine_.start(std::nullopt, source)) return;
    clearSession();
    watchedPID_ = pid;
    syncObservers();
    // Catches an application that quit between the lookup and the subscription.
    evaluate();
}

void AwakeRules::watchFile(const std::string& chosen) {
    if (!needs_.files) {
        setProblem("Couldn’t read that file.");
        return;
    }
    auto path = downloadWatchTarget(chosen, *needs_.files);
    auto kind = needs_.files->kind(path);
    if (kind == platform::FileEvents::Kind::Missing) {
        setProblem("Couldn’t find that file.");
        return;
    }
    // The events go to a handler that finds the current watch through the engine, so
    // events of a watch that was replaced meanwhile are dropped.
    auto pendingToken = std::make_shared<platform::FileEvents::Token>(0);
    auto token = needs_.files->watch(path, [this, pendingToken](platform::FileChange change) {
        // The handler exists before its token is known, so it reads the token from a shared cell
        // filled in later. Events are ignored until fileToken_ holds the same value.
        if (!fileToken_ || fileToken_ != *pendingToken) return;
        if (change == platform::FileChange::Gone) engine_.stop(KeepAwakeStopOrigin::finished);
        else armQuietTimer();
    });
    if (!token) {
        setProblem("Couldn’t read that file.");
        return;
    }
    *pendingToken = token;
    setProblem("");
    if (!engine_.start(std::nullopt, kDownloadSource)) {
        needs_.files->unwatch(token);
        return;
    }
    // Must come before the new tokens are stored and the timers armed, because it unwatches
    // fileToken_ and cancels both timers.
    clearSession();
    watchToken_ = freshToken();
    fileToken_ = token;
    bool package = kind == platform::FileEvents::Kind::Folder || endsWith(path, ".download") ||
                   endsWith(path, ".DOWNLOAD");
    if (package) {
        auto watch = watchToken_;
        scanPackageSignature(path, watch, true);
        packageTimer_.every(needs_.scheduler, base::fromSeconds(kPackageScanSeconds), [this, path, watch] {
            if (watchToken_ == watch) scanPackageSignature(path, watch, false);
        });
    }
    armQuietTimer();
}

// Any noticed change arms this again, so the session ends 120 seconds after the last one: a final
// write at 300 seconds ends it at 420.
void AwakeRules::armQuietTimer() {
    quiet_.after(needs_.scheduler, base::fromSeconds(kQuietSeconds), [this] {
        if (fileToken_) engine_.stop(KeepAwakeStopOrigin::finished);
    });
}

void AwakeRules::scanPackageSignature(const std::string& path, std::uint64_t token, bool initial) {
    // One scan at a time: if a scan takes longer than the 5-second interval, the following ticks
    // are skipped instead of piling up.
    if (signatureScanInFlight_) return;
    signatureScanInFlight_ = true;
    auto back = [this, alive = std::weak_ptr(self_), token, initial](std::optional<platform::FileSignature> sig) {
        auto self = alive.lock();
        // A result for a former watch leaves the in-flight flag alone, because the flag may by now
        // belong to a scan of the new watch.
        if (!self || !*self || watchToken_ != token) return;
        signatureScanInFlight_ = false;
        if (sig) {
            // The first signature is just the baseline. Later ones restart the quiet timer when
            // they differ, and a later scan without a signature ends the session as finished.
            if (initial) packageSignature_ = sig;
            else if (!packageSignature_ || *packageSignature_ != *sig) {
                packageSignature_ = sig;
                armQuietTimer();
            }
        } else if (!initial) {
            engine_.stop(KeepAwakeStopOrigin::finished);
        }
    };
    auto* files = needs_.files;
    auto& scheduler = needs_.scheduler;
    // The job may run off the main thread, so it touches no member of this object: it holds its
    // own copy of the path and posts the result back through the scheduler.
    auto job = [files, path, back, &scheduler] {
        auto sig = files->signature(path, kPackageScanEntries);
        scheduler.post([back, sig] { back(sig); });
    };
    if (needs_.scanQueue) needs_.scanQueue->async(job);
    else job();
}

void AwakeRules::clearSession() {
    if (fileToken_ && needs_.files) needs_.files->unwatch(fileToken_);
    fileToken_ = 0;
    packageTimer_.cancel();
    packageSignature_.reset();
    // A new token makes results of outstanding scans stale. As those no longer reset the in-flight
    // flag, it is cleared here, or the next watch could not scan.
    watchToken_ = freshToken();
    signatureScanInFlight_ = false;
    quiet_.cancel();
    // Remembered before the reset, and the sources are synced after it, so that events needed just
    // for the watched application are dropped.
    bool hadApp = watchedPID_.has_value();
    watchedPID_.reset();
    if (hadApp) syncObservers();
}

}  // namespace awake
