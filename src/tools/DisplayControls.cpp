/*
 * Keeps the state behind the display panel: the screens, the selected one, its monitor values,
 * software dimming and the notice. Screen changes enter through reload and reconcile, which
 * reapplies dimming and picks a selection; selecting another screen cancels the running jobs. A
 * monitor change runs as a loop per feature: adjust stores a target, writeNext sends it, newer
 * targets go round again after a gap, and a delayed read-back ends it. Job callbacks check that
 * the object is alive and that their epoch still holds before touching state. Observers are told
 * through changed.
 */
#include "tools/DisplayControls.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"

namespace tools {

namespace {

constexpr const char* kChecking = "Checking monitor…";
constexpr const char* kConnected = "Connected to hardware controls.";
constexpr const char* kNative = "Connected to native display brightness.";
constexpr const char* kNoAnswer =
    "This monitor did not report hardware brightness or volume. Check the cable and monitor menu.";
constexpr const char* kApplied = "Applied to monitor.";
constexpr const char* kNotConfirmed = "Monitor did not confirm the change. Try again or refresh.";
constexpr const char* kVerified = "Verified on monitor.";
// Below this a screen counts as not darkened.
constexpr double kDimEpsilon = 0.01;

// Negated by callers to reject input, so NaN and infinities are refused along with values outside
// 0 to 100.
bool settable(double percent) { return std::isfinite(percent) && percent >= 0 && percent <= 100; }

}  // namespace

std::vector<DisplayScreen> displayScreens(const std::vector<platform::DimmableScreen>& list) {
    std::vector<DisplayScreen> out;
    for (const auto& s : list) {
        // A screen without a connector name gets a uuid made from its id, for example "display-3",
        // so dimming still has a key to remember it by.
        DisplayScreen d{s.id, s.connector.empty() ? "display-" + std::to_string(s.id) : s.connector, s.name, s.frame,
                        std::nullopt, s.builtIn};
        // Built-in screens get no monitor identity, which keeps them out of check and adjust;
        // their brightness goes through the backlight.
        if (!s.builtIn) d.monitor = MonitorId::fromEdid(s.edid, std::nullopt, normalizeLocation(s.connector));
        out.push_back(std::move(d));
    }
    return out;
}

DisplayControls::DisplayControls(DisplayControlsNeeds needs) : needs_(std::move(needs)) {}

// Clearing the alive flag first makes callbacks that arrive later do nothing, and keeps stop from
// calling observers during destruction.
DisplayControls::~DisplayControls() {
    *alive_ = false;
    stop();
}

const DisplayScreen* DisplayControls::screen() const {
    auto it = std::ranges::find(screens_, selected_, &DisplayScreen::id);
    return it == screens_.end() ? nullptr : &*it;
}

DisplayControls::ObserverId DisplayControls::observe(std::function<void()> f) {
    observers_[nextObserver_] = std::move(f);
    return nextObserver_++;
}

void DisplayControls::unobserve(ObserverId id) { observers_.erase(id); }

void DisplayControls::changed() {
    // Observers may add or remove observers while being called. The copy keeps the iteration
    // valid, and the lookup skips one removed earlier in the same round; one added meanwhile waits
    // for the next change.
    auto copy = observers_;
    for (auto& [id, f] : copy)
        if (observers_.contains(id)) f();
}

std::vector<MonitorId> DisplayControls::monitorsOfScreens() const {
    std::vector<MonitorId> out;
    for (const auto& s : screens_)
        if (s.monitor) out.push_back(*s.monitor);
    return out;
}

void DisplayControls::open() {
    if (stopped_) return;
    // An open panel is only raised. The probe runs again just when no values are held and none is
    // under way.
    if (panel_) {
        panel_->raise();
        autoProbeIfNeeded();
        return;
    }
    // The watch outlives the panel, so reopening does not add a second one; stop removes it.
    if (needs_.outputs && !outputsWatch_)
        outputsWatch_ = needs_.outputs->watch([this, alive = std::weak_ptr<bool>(alive_)] {
            if (auto a = alive.lock(); a && *a) reload();
        });
    reload();
    if (needs_.makePanel) {
        // Closing drops the panel and cancels the monitor jobs, but dimming stays in force. The
        // alive flag is looked at again in the posted step, because the object may go between the
        // two.
        panel_ = needs_.makePanel(*this, [this, alive = std::weak_ptr<bool>(alive_)] {
            auto a = alive.lock();
            if (!a || !*a) return;
            // The panel calls this from inside itself: let it finish before it goes.
            needs_.scheduler.post([this, alive] {
                if (auto b = alive.lock(); b && *b) {
                    panel_.reset();
                    cancelTasks();
                    changed();
                }
            });
        });
        if (panel_) panel_->raise();
    } else {
        base::log("the display panel is not in this build");
    }
    autoProbeIfNeeded();
    changed();
}

// Final: afterwards open, reload, dim, check and adjust return at once. Jobs are cancelled before
// the panel goes, and dimming is lifted from the screens.
void DisplayControls::stop() {
    if (stopped_) return;
    cancelTasks();
    stopped_ = true;
    if (outputsWatch_ && needs_.outputs) needs_.outputs->unwatch(outputsWatch_);
    outputsWatch_ = 0;
    panel_.reset();
    needs_.dimmer.restoreAll();
    dimming_.clear();
    dimmingByUuid_.clear();
    if (*alive_) changed();
}

void DisplayControls::reload() {
    if (stopped_) return;
    reconcile(displayScreens(needs_.dimmer.screens()));
}

void DisplayControls::reconcile(std::vector<DisplayScreen> list) {
    auto before = monitorsOfScreens();
    screens_ = std::move(list);
    // Ports were matched against the old set of monitors. A change confined to screens without a
    // monitor identity leaves the cache alone.
    if (monitorsOfScreens() != before) needs_.ddc.invalidateCache();
    // A screen that went keeps its level by uuid; one that came back gets it again.
    std::map<std::uint32_t, double> dimming;
    std::vector<std::string> seen;
    for (const auto& s : screens_) {
        // When two screens share a uuid, only the first gets the remembered level.
        if (std::ranges::find(seen, s.uuid) != seen.end()) continue;
        seen.push_back(s.uuid);
        auto level = dimmingByUuid_.find(s.uuid);
        if (level == dimmingByUuid_.end() || level->second <= kDimEpsilon) continue;
        // Only levels the dimmer accepted enter dimming_. A refused one stays in dimmingByUuid_
        // and is tried again at the next reconcile.
        if (needs_.dimmer.dim(s.id, level->second)) dimming[s.id] = level->second;
    }
    dimming_ = std::move(dimming);
    std::uint32_t choice = 0;
    // The selection stays while its screen exists. Otherwise it falls to the first screen with a
    // monitor identity, then to the first screen, then to 0 when there are none.
    if (screen()) {
        choice = selected_;
    } else if (auto m = std::ranges::find_if(screens_, [](const auto& s) { return s.monitor.has_value(); });
               m != screens_.end()) {
        choice = m->id;
    } else if (!screens_.empty()) {
        choice = screens_.front().id;
    }
    select(choice);
    changed();
}

// Values and notice belong to one screen, so they are dropped with the jobs when the selection
// moves. Choosing the same id again, as reconcile usually does, keeps them and refreshes only the
// built-in brightness.
void DisplayControls::select(std::uint32_t id) {
    if (id != selected_) {
        cancelTasks();
        values_.clear();
        notice_.clear();
        selected_ = id;
        refreshBuiltInBrightness();
        // During open the panel does not exist yet when reload gets here, so open starts the probe
        // itself afterwards.
        if (panel_) autoProbeIfNeeded();
    } else {
        refreshBuiltInBrightness();
    }
    changed();
}

void DisplayControls::refreshBuiltInBrightness() {
    auto* s = screen();
    builtInBrightness_ = s && s->builtIn && needs_.backlight ? needs_.backlight->percent() : std::nullopt;
}

void DisplayControls::autoProbeIfNeeded() {
    if (stopped_) return;
    refreshBuiltInBrightness();
    auto* s = screen();
    if (s && s->monitor && values_.empty() && !busy_) check();
}

bool DisplayControls::dim(double percent) {
    // NaN would pass through the clamp below unchanged; infinities are clamped to the range's
    // ends.
    if (stopped_ || std::isnan(percent)) return false;
    // A tool that was just switched on knows no screens yet.
    if (screens_.empty()) reload();
    auto* chosen = screen();
    if (!chosen) return false;
    std::vector<DisplayScreen> targets = syncDimming_ ? screens_ : std::vector{*chosen};
    double value = std::clamp(percent, 0.0, kDeepestDim);
    bool all = !targets.empty();
    for (const auto& t : targets) {
        if (value <= kDimEpsilon) {
            // The dimmer call stands before the && so that an earlier failure cannot skip it for
            // the remaining screens. A level such as 0.005 counts as off and also erases what was
            // remembered.
            all = needs_.dimmer.dim(t.id, 0) && all;
            dimmingByUuid_.erase(t.uuid);
            dimming_.erase(t.id);
        } else if (needs_.dimmer.dim(t.id, value)) {
            dimmingByUuid_[t.uuid] = value;
            dimming_[t.id] = value;
        } else {
            all = false;
        }
    }
    changed();
    return all;
}

// Forgetting the levels by uuid matters too: otherwise the next reconcile would darken the screens
// again.
void DisplayControls::reset() {
    needs_.dimmer.restoreAll();
    dimming_.clear();
    dimmingByUuid_.clear();
    changed();
}

void DisplayControls::toggleSyncDimming() {
    syncDimming_ = !syncDimming_;
    changed();
    if (syncDimming_) {
        // Switching on spreads the selected screen's level to the others. If that screen is not
        // dimmed, the others keep their levels, as they do when syncing is switched off.
        auto level = dimming_.find(selected_);
        if (level != dimming_.end() && level->second > 0) dim(level->second);
    }
}

void DisplayControls::cancelTasks() {
    // The new epoch makes callbacks of earlier jobs stale even if they were already on their way
    // when cancelled. They return without clearing busy_ or the maps, so that is done here.
    ++epoch_;
    if (probe_) probe_->cancel();
    probe_.reset();
    for (auto& [f, c] : writes_)
        if (c) c->cancel();
    writes_.clear();
    for (auto& [f, c] : reads_)
        if (c) c->cancel();
    reads_.clear();
    gaps_.clear();
    readbacks_.clear();
    pendingTargets_.clear();
    lastChanges_.clear();
    busy_ = false;
}

// The capture still describes the present: not stopped, no cancelTasks since, and the same screen
// selected.
bool DisplayControls::current(const Capture& c) const {
    return !stopped_ && c.epoch == epoch_ && c.display == selected_;
}

std::string DisplayControls::failureNotice(std::string_view otherwise) const {
    // A recorded refusal takes precedence over the general text, since it tells the user what to
    // change.
    if (auto device = needs_.ddc.deniedDevice())
        return "Cannot open " + *device +
               ": this user needs read and write access to it (the i2c group or a udev rule).";
    return std::string(otherwise);
}

void DisplayControls::check() {
    if (stopped_ || busy_) return;
    auto* s = screen();
    if (!s || !s->monitor) return;
    // A copy of the selection, the monitor list and the epoch, so the job works on fixed input and
    // its callback can tell whether the answer still applies.
    Capture capture{selected_, *s->monitor, monitorsOfScreens(), epoch_};
    if (probe_) probe_->cancel();
    busy_ = true;
    notice_ = kChecking;
    refreshBuiltInBrightness();
    changed();
    probe_ = needs_.ddc.check(capture.monitor, capture.among,
                              [this, capture, alive = std::weak_ptr<bool>(alive_)](MonitorValues found) {
                                  auto a = alive.lock();
                                  if (!a || !*a || !current(capture)) return;
                                  // Replaces the whole map, so features that did not answer this
                                  // time disappear and adjust refuses them.
                                  values_ = std::move(found);
                                  busy_ = false;
                                  probe_.reset();
                                  if (!values_.empty())
                                      notice_ = kConnected;
                                  else if (needs_.ddc.deniedDevice())
                                      notice_ = failureNotice(kNoAnswer);
                                  else
                                      notice_ = builtInBrightness_ ? kNative : kNoAnswer;
                                  changed();
                              });
}

void DisplayControls::adjust(MonitorFeature feature, double percent) {
    if (stopped_ || !settable(percent)) return;
    auto known = values_.find(feature);
    auto* s = screen();
    if (known == values_.end() || !s || !s->monitor) return;
    // A read-back of the previous change would overwrite the new value, so both the scheduled one
    // and the one under way are dropped.
    readbacks_.erase(feature);
    if (auto r = reads_.find(feature); r != reads_.end()) {
        if (r->second) r->second->cancel();
        reads_.erase(r);
    }
    // Shows the requested value at once, before the monitor has taken it. The maximum comes from
    // the earlier reading, which is why an unread feature cannot be adjusted.
    known->second = {known->second.scaled(percent), known->second.maximum};
    pendingTargets_[feature] = percent;
    lastChanges_[feature] = needs_.scheduler.now();
    changed();
    // An entry in writes_ means a loop is running and will pick up the stored target. If 40, 50
    // and 60 arrive during one write, only 60 is sent next.
    if (writes_.contains(feature)) return;
    // Marks the loop as running before there is a job handle; cancelTasks therefore checks for
    // null.
    writes_[feature] = nullptr;
    writeNext(feature, {selected_, *s->monitor, monitorsOfScreens(), epoch_});
}

void DisplayControls::writeNext(MonitorFeature feature, Capture capture) {
    auto pending = pendingTargets_.find(feature);
    if (!current(capture) || pending == pendingTargets_.end()) {
        // A stale capture must not erase the entry, which may belong to a loop started after the
        // cancellation.
        if (current(capture)) writes_.erase(feature);
        return;
    }
    double target = pending->second;
    // Taken out before sending, so a target found here when the write finishes must be a newer
    // one.
    pendingTargets_.erase(pending);
    std::optional<MonitorValue> base;
    if (auto v = values_.find(feature); v != values_.end()) base = v->second;
    std::string what(title(feature));
    std::ranges::transform(what, what.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    notice_ = "Applying " + what + "…";
    changed();
    // Written without a read-back, so dragging is not slowed by a get after each step; one delayed
    // read checks the final value.
    writes_[feature] = needs_.ddc.setWithStatus(
        feature, target, capture.monitor, capture.among, base, false,
        [this, feature, capture, alive = std::weak_ptr<bool>(alive_)](std::optional<MonitorSetOutcome> outcome) {
            auto a = alive.lock();
            if (!a || !*a || !current(capture)) return;
            bool newer = pendingTargets_.contains(feature);
            if (outcome) {
                // With a newer target waiting, values_ already shows that one, and the older
                // outcome would make the display jump back.
                if (!newer) values_[feature] = outcome->value;
                notice_ = kApplied;
            } else {
                notice_ = failureNotice(kNotConfirmed);
            }
            changed();
            // A newer target is tried even after a failed write. The writes_ entry stays during
            // the gap, so adjust does not start a second loop.
            if (newer) {
                auto& gap = gaps_[feature];
                if (!gap) gap = std::make_unique<base::ScheduledTask>();
                gap->after(needs_.scheduler, kWriteGap, [this, feature, capture] { writeNext(feature, capture); });
            } else {
                endWriteLoop(feature, capture, outcome.has_value());
            }
        });
}

void DisplayControls::endWriteLoop(MonitorFeature feature, const Capture& capture, bool hadOutcome) {
    // Must go before the read-back is scheduled, as that task gives up while a write is
    // registered. A failed write gets no read-back, which leaves its notice standing.
    writes_.erase(feature);
    if (hadOutcome && current(capture) && !pendingTargets_.contains(feature)) scheduleReadback(feature, capture);
}

void DisplayControls::scheduleReadback(MonitorFeature feature, Capture capture) {
    // The loop ends once the last write's pause on the bus is over, so the read may follow at once
    // when the change is already that old.
    auto delay = kReadbackDelay;
    // Waits only for what is left of the delay, counted from the last adjust: a change one third
    // of the delay old waits two thirds more, and an older one than the full delay waits zero.
    if (auto last = lastChanges_.find(feature); last != lastChanges_.end())
        delay = std::clamp<base::Duration>(last->second + kReadbackDelay - needs_.scheduler.now(), {}, kReadbackDelay);
    auto& task = readbacks_[feature];
    task = std::make_unique<base::ScheduledTask>();
    task->after(needs_.scheduler, delay, [this, feature, capture] {
        // An adjust made during the delay takes over; its own loop schedules the next read-back.
        if (!current(capture) || pendingTargets_.contains(feature) || writes_.contains(feature)) return;
        reads_[feature] = needs_.ddc.read(
            feature, capture.monitor, capture.among,
            [this, feature, capture, alive = std::weak_ptr<bool>(alive_)](std::optional<MonitorValue> value) {
                auto a = alive.lock();
                // With a stale epoch, reads_ may already hold a newer job for this feature, so the
                // entry is erased only after this check.
                if (!a || !*a || capture.epoch != epoch_ || stopped_) return;
                reads_.erase(feature);
                // A failed read leaves the assumed value and the notice as they were.
                if (!current(capture) || pendingTargets_.contains(feature) || writes_.contains(feature) || !value)
                    return;
                values_[feature] = *value;
                notice_ = kVerified;
                changed();
            });
    });
}

void DisplayControls::setBuiltInBrightness(double percent) {
    if (stopped_ || !screen() || !builtInBrightness_ || !needs_.backlight || !settable(percent)) return;
    // The shown percentage moves only when the backlight accepts the change.
    if (needs_.backlight->setPercent(percent)) {
        builtInBrightness_ = percent;
        changed();
    }
}

}  // namespace tools
