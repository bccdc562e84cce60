/*
 * Runs one window-switching session at a time, from the Tab press with Command held to the switch
 * or the cancel. keyDown() starts it through begin(), which lists the windows and picks the first
 * selection; keys, hovering and clicks then move selected_ over items_, and commit() or end()
 * closes it. active_ tells whether a session runs, and nativeFallbackActive_ whether the system
 * keeps Cmd-Tab, which syncSecureInput() decides. Window actions go to a background queue, while
 * items_ is edited at once so that the panel does not wait. Callbacks handed to longer-lived
 * objects hold a weak pointer to alive_ and do nothing once the session object is gone.
 */
#include "switcher/SwitcherSession.h"

#include <algorithm>
#include <set>

#include "base/SerialQueue.h"
#include "switcher/WindowFocus.h"
#include "switcher/WindowPreferences.h"

namespace switcher {

namespace {
namespace key = platform::key;
namespace mod = platform::modifier;
using platform::KeyEventKind;
using platform::WorkspaceEventKind;

// The Cmd-Tab path asks each application for its windows with this budget.
constexpr float kSessionListTimeout = 0.03f;
// Pause before the windows of an application the session changed are read again.
constexpr auto kDelayedRefresh = std::chrono::milliseconds(150);
// Never quit from the switcher: the file managers that draw the desktop's icons, whose end
// would take the desktop away.
bool neverQuit(const std::string& bundleId) {
    static const std::set<std::string> ids{"pcmanfm",  "pcmanfm-qt", "nemo-desktop", "caja",
                                           "xfdesktop", "org.gnome.Nautilus", "nautilus", "spacefm"};
    // The match is exact, including case.
    return ids.contains(bundleId);
}

int wrapped(int value, int count) {
    if (count <= 0) return 0;
    // C++ keeps the sign of the dividend: -1 % 5 is -1, which becomes 4, so stepping back from the
    // first entry reaches the last.
    int m = value % count;
    return m < 0 ? m + count : m;
}
}  // namespace

// No value means that secure input is off. When it is on but the holder is unknown or has no name,
// the result is "an app", so a caller can still tell the two cases apart.
std::optional<std::string> secureInputHolderName(platform::KeyboardTap* tap, platform::Apps& apps) {
    if (!tap || !tap->secureInputActive()) return std::nullopt;
    if (auto pid = tap->secureInputHolder())
        if (auto app = apps.app(*pid); app && !app->name.empty()) return app->name;
    return "an app";
}

SwitcherSession::SwitcherSession(base::Scheduler& scheduler, base::Defaults& defaults, Needs needs,
                                 keyboard::KeyboardHub& hub, WindowInventory& inventory, WindowTracker& tracker,
                                 QuitGuard& quitGuard, SwitcherPanel& panel)
    : scheduler_(scheduler), defaults_(defaults), needs_(needs), hub_(hub), inventory_(inventory),
      tracker_(tracker), quitGuard_(quitGuard), panel_(panel) {
    // The tracker calls back into this session, so the destructor clears the function before the
    // session goes.
    tracker_.syncSecureInput = [this] { syncSecureInput(false); };
}

SwitcherSession::~SwitcherSession() {
    tracker_.syncSecureInput = nullptr;
    // Each token exists only if its subscription was made, and it is handed back to the source it
    // came from.
    if (sessionObserverToken_ && needs_.workspaceEvents) needs_.workspaceEvents->unsubscribe(*sessionObserverToken_);
    if (sessionEventsToken_ && needs_.sessionEvents) needs_.sessionEvents->unsubscribe(*sessionEventsToken_);
    removeOutsideClickMonitor();
}

void SwitcherSession::background(std::function<void()> work) {
    // The owner can supply its own queue and so wait for these jobs at shutdown; without one they
    // go to a shared named queue.
    if (runInBackground)
        runInBackground(std::move(work));
    else
        base::SerialQueue::named("larkspin.switcher.focus").async(std::move(work));
}

bool SwitcherSession::useSwitcher() const { return WindowPreferences(defaults_).useSwitcher(); }
bool SwitcherSession::commandHeld() const {
    // Without a tap this reads as not held, and a session then commits at once instead of showing
    // a panel that no key release would close.
    return needs_.keyboardTap && (needs_.keyboardTap->currentFlags() & mod::command);
}

// ---- The hub's stage -------------------------------------------------------------------

void SwitcherSession::hookInstalled() {
    std::weak_ptr<int> alive = alive_;
    // A click selects and switches in one step. The index is checked because items_ may have
    // changed since the view built its cells; outside a session commit() does nothing.
    panel_.onClick = [this, alive](int index) {
        if (alive.expired()) return;
        if (index >= 0 && index < static_cast<int>(items_.size())) {
            selected_ = index;
            commit();
        }
    };
    panel_.onHover = [this, alive](int index) {
        if (alive.expired()) return;
        if (active_ && index >= 0 && index < static_cast<int>(items_.size())) {
            selected_ = index;
            // Passing false keeps the hover highlight and the movement filter, which a keyboard
            // selection would reset.
            panel_.select(index, false);
        }
    };
    if (needs_.keyboardTap) needs_.keyboardTap->enableSystemSwitcherHotKeys();
    tracker_.setEnabled(useSwitcher() && hub_.trusted());
    observeSessionEvents();
    // Forced, because a newly installed hook needs its keys offered even if nativeFallbackActive_
    // already has the right value.
    syncSecureInput(true);
}

void SwitcherSession::hubStopping() {
    // Ends without a switch: no window is focused, and the keyboard hold is released while the tap
    // is still there to take the call.
    if (active_) end();
    tracker_.setEnabled(false);
    nativeFallbackActive_ = false;
    if (needs_.keyboardTap) needs_.keyboardTap->enableSystemSwitcherHotKeys();
}

void SwitcherSession::recordingStarted() {
    // Cancels rather than commits, so starting a recording does not change the focused window.
    if (active_) end();
}

void SwitcherSession::addOfferedKeys(std::vector<platform::KeyChord>& keys) const {
    // Cmd-Tab is only taken while the switcher is ours; otherwise the system keeps it.
    if (nativeFallbackActive_) return;
    keys.push_back({key::tab, mod::command});
    keys.push_back({key::tab, mod::command | mod::shift});
}

// Decides who owns Cmd-Tab. The system keeps it when the hub is not trusted, when the switcher is
// off, or while secure input is active. A forced call offers the keys again even if the answer is
// the same.
void SwitcherSession::syncSecureInput(bool force) {
    bool secure = needs_.keyboardTap && needs_.keyboardTap->secureInputActive();
    bool wantSwitcher = useSwitcher();
    if (!hub_.trusted()) {
        if (hub_.hasTap()) hub_.stop();
        // Set after the stop, because hubStopping() clears this flag.
        nativeFallbackActive_ = true;
        return;
    }
    bool wanted = !wantSwitcher || secure;
    // Without a tap there are no keys to offer again; the answer is only noted for later.
    if (!hub_.hasTap()) {
        nativeFallbackActive_ = wanted;
        return;
    }
    tracker_.setEnabled(wantSwitcher);
    // This method runs on Tab and on modifier changes, so the usual unchanged case must not make
    // the hub offer its keys again.
    if (!force && wanted == nativeFallbackActive_) return;
    nativeFallbackActive_ = wanted;
    // Must follow the assignment: addOfferedKeys() reads the flag to decide whether Cmd-Tab is
    // among the keys.
    hub_.refreshOfferedKeys();
    if (wanted) {
        quitGuard_.reset();
        if (active_) end();
    }
}

bool SwitcherSession::keyDown(const platform::KeyEvent& e) {
    // A running session takes the key before any test for Tab, whatever modifiers are down.
    if (active_) return sessionKey(e);
    // Shift is allowed and means backward; Control or Option makes it another shortcut, which is
    // passed on.
    if (e.code == key::tab && (e.flags & mod::command) && !(e.flags & (mod::control | mod::option))) {
        // Secure input may have started since the last check. If the system now owns the switcher,
        // false lets the key through to it.
        syncSecureInput(false);
        if (nativeFallbackActive_) return false;
        begin((e.flags & mod::shift) != 0);
        // The key counts as handled even when begin() finds no window to list.
        return true;
    }
    return false;
}

bool SwitcherSession::sessionKey(const platform::KeyEvent& e) {
    auto itemAction = [&](void (SwitcherSession::*action)()) {
        // A held key acts once. Otherwise holding Q would quit the next application as soon as the
        // first left the list.
        if (e.autorepeat) return;
        (this->*action)();
        // The key up of a key that ended the session must not reach the application.
        if (!active_) hub_.swallowKeyUp(e.code);
    };
    switch (e.code) {
        case key::h:
            itemAction(&SwitcherSession::toggleHideSelectedApp);
            break;
        case key::q:
            itemAction(&SwitcherSession::quitSelectedApp);
            break;
        case key::w:
            itemAction(&SwitcherSession::closeSelectedWindow);
            break;
        case key::m:
            itemAction(&SwitcherSession::toggleMinimizeSelectedWindow);
            break;
        case key::returnKey:
        case key::space:
            // Needs no check of active_, as the item actions do, because commit() and end() both
            // close the session.
            hub_.swallowKeyUp(e.code);
            commit();
            break;
        case key::escape:
            hub_.swallowKeyUp(e.code);
            end();
            break;
        case key::tab:
            // Tab and the arrows accept autorepeat, so holding one runs through the entries.
            move((e.flags & mod::shift) ? -1 : 1, false);
            break;
        case key::leftArrow:
            move(-1, false);
            break;
        case key::rightArrow:
            move(1, false);
            break;
        case key::downArrow:
            move(1, true);
            break;
        case key::upArrow:
            move(-1, true);
            break;
        default:
            break;
    }
    // Keys without a meaning here are taken too, so that typing during a session does not reach
    // the application behind the panel.
    return true;
}

void SwitcherSession::flagsChanged(const platform::KeyEvent& e) {
    // During the fallback each modifier change is checked, Command or not, so the end of secure
    // input gets noticed. The call may itself end the session, which is why active_ is tested only
    // afterwards.
    if (nativeFallbackActive_ || (e.flags & mod::command)) syncSecureInput(false);
    // Releasing Command ends the session with a switch.
    if (active_ && !(e.flags & mod::command)) commit();
}

void SwitcherSession::hookRestored(platform::ModifierFlags flags) {
    // Forced, since the keys offered before the interruption may no longer be in place.
    syncSecureInput(true);
    // The Command release may have been lost while the hook was off.
    if (active_ && !(flags & mod::command)) commit();
}


// Lists the windows, picks the entry a single Tab should reach, and then commits at once, shows
// the panel, or schedules it after the set delay.
void SwitcherSession::begin(bool backward) {
    WindowPreferences prefs(defaults_);
    auto listed = inventory_.listWindows(tracker_.unifiedMRU.entries, kSessionListTimeout, true);
    bool keepMinimized = prefs.includeMinimized(), keepHidden = prefs.includeHidden();
    // An entry that is both minimized and hidden stays only if both preferences allow it.
    std::erase_if(listed, [&](const WindowItem& i) { return (!keepMinimized && i.minimized) || (!keepHidden && i.hidden); });
    // Returns before active_ is set, so no session starts and nothing has to be undone.
    if (listed.empty()) return;
    items_ = std::move(listed);

    auto front = needs_.apps.frontmost();
    Pid frontPid = front ? front->pid : 0;
    std::optional<WindowRef> focusedElement;
    WindowId focusedID = 0;
    // The tracker's last focused window counts only if it belongs to the application in front now;
    // otherwise it is out of date and the focus is treated as unknown.
    if (front && tracker_.lastFocusedPID == frontPid) {
        focusedElement = tracker_.lastFocusedWindow;
        focusedID = tracker_.lastFocusedWindowID;
    }
    active_ = true;
    bool focusedKnown = focusedElement.has_value() || focusedID != 0;

    auto& first = items_.front();
    // The first entry is the focused window if the IDs agree, or else if the elements do. An ID of
    // 0 stands for unknown and must not match another 0.
    bool firstMatches = (!first.isWindowless && first.windowID != 0 && focusedID != 0 && first.windowID == focusedID) ||
                        (focusedElement && !first.isWindowless && !first.isOffSpace && first.element == *focusedElement);
    bool self = front && front->pid == needs_.apps.currentProcess();
    // The list normally starts with the focused window, so a forward press picks index 1, the
    // previous one: with Editor focused in [Editor, Browser, Mail], it is Browser. If the first
    // entry is not where the user is now, it is itself the target, index 0. Backward takes the
    // last entry. Index 1 is in range because a list of one is settled earlier.
    int index;
    if (backward)
        index = static_cast<int>(items_.size()) - 1;
    else if (items_.size() == 1 || !front || self)
        index = 0;
    else if (first.app.pid != frontPid || first.minimized)
        index = 0;
    else if (focusedKnown)
        index = firstMatches ? 1 : 0;
    else
        index = (!first.isOffSpace && !first.isWindowless) ? 1 : 0;
    selected_ = index;

    // A quick Cmd-Tab switches without showing anything.
    if (!commandHeld()) {
        commit();
        return;
    }
    // Paired with the release in end(), which each way out of the session goes through.
    if (needs_.keyboardTap) needs_.keyboardTap->holdKeyboard(true);
    installOutsideClickMonitor();
    int delay = prefs.delayMS();
    if (delay == 0) {
        show();
    } else {
        std::weak_ptr<int> alive = alive_;
        // end() cancels this task, so a session closed within the delay does not bring up a panel.
        showTask_.after(scheduler_, std::chrono::milliseconds(delay), [this, alive] {
            if (!alive.expired()) show();
        });
    }
}

void SwitcherSession::show() {
    if (!active_) return;
    showTask_.cancel();
    // Command may have been released during the delay without an event reaching the session; that
    // is handled like a release, with a switch and no panel.
    if (!commandHeld()) {
        commit();
        return;
    }
    if (panel_.isVisible())
        panel_.select(selected_, true);
    else
        panel_.show(items_, selected_);
}

// Moves by rows but stays in the column, wrapping over the rows that column really has. With 10
// entries in 4 columns, column 3 has (10 - 3 - 1) / 4 + 1 = 2 rows, so one row down from index 7
// returns to index 3. With a single column it is a plain wrapped step.
int SwitcherSession::nextGridIndex(int selected, int deltaRows, int columns, int count) {
    if (count <= 0) return 0;
    int s = wrapped(selected, count);
    if (columns <= 1) return wrapped(s + deltaRows, count);
    int column = s % columns, row = s / columns;
    int rowsInColumn = (count - column - 1) / columns + 1;
    int newRow = wrapped(row + deltaRows, rowsInColumn);
    return column + columns * newRow;
}

void SwitcherSession::move(int amount, bool rows) {
    if (items_.empty()) return;
    int count = static_cast<int>(items_.size());
    // The selection moves even before the panel is up, so quick Tab presses during the delay
    // count; show() later starts from the result.
    selected_ = rows ? nextGridIndex(selected_, amount, panel_.columns(), count) : wrapped(selected_ + amount, count);
    if (panel_.isVisible()) panel_.select(selected_, true);
}

void SwitcherSession::commit() {
    if (!active_) return;
    if (selected_ >= 0 && selected_ < static_cast<int>(items_.size())) {
        // Copied, because end() clears items_ and the entry is still needed for the record and the
        // focus job.
        WindowItem chosen = items_[static_cast<std::size_t>(selected_)];
        end();
        tracker_.recordCommittedSwitch(chosen);
        // The job holds its own copy of the entry and references to the platform interfaces, not
        // this session, so it does not depend on the session's lifetime.
        background([chosen, &apps = needs_.apps, &windows = needs_.windows] { focus(chosen, apps, windows); });
    } else {
        end();
    }
}

// Closes the session without a switch. commit() calls it too, before it focuses the chosen window,
// so the panel is gone and the keyboard free by then.
void SwitcherSession::end() {
    active_ = false;
    showTask_.cancel();
    removeOutsideClickMonitor();
    panel_.hide();
    items_.clear();
    selected_ = 0;
    if (needs_.keyboardTap) needs_.keyboardTap->holdKeyboard(false);
}

void SwitcherSession::installOutsideClickMonitor() {
    removeOutsideClickMonitor();
    if (!needs_.pointer) return;
    std::weak_ptr<int> alive = alive_;
    auto token = needs_.pointer->watchMouseDowns([this, alive](base::Point at) {
        if (alive.expired() || !active_) return;
        auto f = panel_.frame();
        bool inside = f.x <= at.x && at.x <= f.x + f.width && f.y <= at.y && at.y <= f.y + f.height;
        // A click on the panel is left to the view, which reports the cell. While the panel is
        // still waiting for its delay there is no inside, so any click ends the session.
        if (panel_.isVisible() && inside) return;
        end();
    });
    // A token of 0 is not stored, so removal does not try to unwatch it.
    if (token != 0) outsideClickMonitor_ = token;
}

void SwitcherSession::removeOutsideClickMonitor() {
    if (outsideClickMonitor_ && needs_.pointer) needs_.pointer->unwatch(*outsideClickMonitor_);
    outsideClickMonitor_.reset();
}

void SwitcherSession::quitSelectedApp() {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return;
    // Copied, because the entry it comes from is erased below while its pid is still being
    // compared.
    auto app = items_[static_cast<std::size_t>(selected_)].app;
    if (neverQuit(app.bundleId)) return;
    needs_.apps.terminate(app.pid);
    scheduleDelayedCacheRefresh({app.pid});
    // The application's entries leave the list at once, without waiting for it to quit; the
    // delayed refresh reads the real state afterwards.
    std::erase_if(items_, [&](const WindowItem& i) { return i.app.pid == app.pid; });
    refreshLivePanelAfterMutation();
}

void SwitcherSession::closeSelectedWindow() {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return;
    auto item = items_[static_cast<std::size_t>(selected_)];
    // Entries without a window, or with one on another desktop, are left alone and the session
    // goes on.
    if (item.isWindowless || item.isOffSpace) return;
    background([&windows = needs_.windows, id = item.element.window] { windows.close(id); });
    scheduleDelayedCacheRefresh({item.app.pid});
    // selected_ stays the same, so the next entry moves under the highlight; the refresh below
    // corrects it if the last entry was removed.
    items_.erase(items_.begin() + selected_);
    refreshLivePanelAfterMutation();
}

void SwitcherSession::toggleHideSelectedApp() {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return;
    auto item = items_[static_cast<std::size_t>(selected_)];
    Pid pid = item.app.pid;
    // Hiding applies to the whole application, so each of its entries changes, not just the
    // selected one. If hidden windows are not listed, they leave the list instead of being marked.
    if (item.hidden) {
        needs_.apps.unhide(pid);
        for (auto& i : items_)
            if (i.app.pid == pid) i.hidden = false;
    } else {
        needs_.apps.hide(pid);
        if (!WindowPreferences(defaults_).includeHidden())
            std::erase_if(items_, [pid](const WindowItem& i) { return i.app.pid == pid; });
        else
            for (auto& i : items_)
                if (i.app.pid == pid) i.hidden = true;
    }
    scheduleDelayedCacheRefresh({pid});
    refreshLivePanelAfterMutation();
}

void SwitcherSession::toggleMinimizeSelectedWindow() {
    if (selected_ < 0 || selected_ >= static_cast<int>(items_.size())) return;
    auto item = items_[static_cast<std::size_t>(selected_)];
    if (item.isWindowless || item.isOffSpace) return;
    bool minimizing = !item.minimized;
    // The window and the direction are captured by value, since items_ may be changed or cleared
    // before the job runs.
    background([&windows = needs_.windows, id = item.element.window, minimizing] {
        if (minimizing)
            windows.minimize(id);
        else
            windows.unminimize(id);
    });
    // Follows the same preference as begin(): a window just minimized leaves the list if minimized
    // ones are not shown, and otherwise only its flag changes.
    if (minimizing && !WindowPreferences(defaults_).includeMinimized())
        items_.erase(items_.begin() + selected_);
    else
        items_[static_cast<std::size_t>(selected_)].minimized = minimizing;
    scheduleDelayedCacheRefresh({item.app.pid});
    refreshLivePanelAfterMutation();
}

void SwitcherSession::refreshLivePanelAfterMutation() {
    if (items_.empty()) {
        end();
        return;
    }
    // Needed after a removal at the end: with 3 entries and index 2 removed, the selection becomes
    // 1. The empty case has returned above, because clamp() needs an upper bound of at least 0.
    selected_ = std::clamp(selected_, 0, static_cast<int>(items_.size()) - 1);
    // A full show() rather than a select(), since labels, geometry and picture indexes all depend
    // on the changed list. A panel still waiting for its delay picks the list up later.
    if (panel_.isVisible()) panel_.show(items_, selected_);
}

void SwitcherSession::scheduleDelayedCacheRefresh(const std::set<Pid>& pids) {
    if (pids.empty()) return;
    std::vector<Pid> list(pids.begin(), pids.end());
    std::weak_ptr<int> alive = alive_;
    scheduler_.after(kDelayedRefresh, [this, alive, list] {
        // The refresh goes to the inventory's cache, not to items_, so it serves later listings
        // and does not disturb the open panel.
        if (!alive.expired()) inventory_.refreshWindowCache(list);
    });
}

void SwitcherSession::observeSessionEvents() {
    // hookInstalled() can run again after the hub restarts. A second subscription would handle
    // each event twice and overwrite the token needed to remove the first.
    if (sessionObserversInstalled_) return;
    sessionObserversInstalled_ = true;
    std::weak_ptr<int> alive = alive_;
    if (needs_.workspaceEvents)
        sessionObserverToken_ = needs_.workspaceEvents->subscribe([this, alive](const platform::WorkspaceEvent& e) {
            if (!alive.expired()) onSessionEvent(e);
        });
    // Lock and user switches, where the desktop reports them as session events. The session's
    // sleep and wake come with the workspace events (the desktop relays them there): heard
    // here too, each would act twice.
    if (needs_.sessionEvents) {
        using S = platform::SessionEvent;
        sessionEventsToken_ = needs_.sessionEvents->subscribe(
            {S::ScreenLocked, S::ScreenUnlocked, S::SessionBecameActive},
            [this, alive](S e) {
                if (alive.expired()) return;
                // Only the three events subscribed to above arrive, so whatever is neither lock
                // nor unlock is the session becoming active.
                auto kind = e == S::ScreenLocked   ? WorkspaceEventKind::ScreenLocked
                            : e == S::ScreenUnlocked ? WorkspaceEventKind::ScreenUnlocked
                                                     : WorkspaceEventKind::SessionActive;
                onSessionEvent({kind, 0, 0});
            });
    }
}

void SwitcherSession::onSessionEvent(const platform::WorkspaceEvent& e) {
    switch (e.kind) {
        case WorkspaceEventKind::DidWake:
        case WorkspaceEventKind::SessionActive:
        case WorkspaceEventKind::ScreenUnlocked:
            // Secure input and trust may have changed while the session was away, so the state is
            // read afresh and the keys are offered again.
            syncSecureInput(true);
            break;
        case WorkspaceEventKind::WillSleep:
        case WorkspaceEventKind::ScreenLocked:
            // A key released during sleep or behind the lock screen may not be reported; a
            // leftover entry would swallow a later, unrelated key up.
            hub_.forgetSwallowedKeyUps();
            if (active_) end();
            break;
        case WorkspaceEventKind::DesktopChanged:
            // The entries' other-desktop marks were made for the desktop just left, so the session
            // ends without a switch before the keys are offered again.
            if (active_) end();
            syncSecureInput(true);
            break;
        default:
            break;
    }
}

}  // namespace switcher
