/*
 * Follows workspace events to keep the inventory's cache fresh and the recent-use order right.
 * Questions about windows run as jobs on axQueue_, and their answers are posted back through the
 * scheduler. Focus may have moved on by then, so an answer is dropped when its generation is
 * outdated or its application is no longer in front. An application passes through observingPIDs_
 * into observers_, and only then are its window events acted on. Until setEnabled(true), observe
 * and scheduleRefresh do nothing.
 */
#include "switcher/WindowTracker.h"

namespace switcher {

namespace {
// Window events of one burst are merged into one refresh.
constexpr auto kRefreshMerge = std::chrono::milliseconds(80);
}  // namespace

using platform::WorkspaceEventKind;

WindowTracker::WindowTracker(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                             platform::WorkspaceEvents* workspaceEvents, WindowInventory& inventory,
                             base::SerialQueue& axQueue)
    : scheduler_(scheduler),
      apps_(apps),
      windows_(windows),
      workspaceEvents_(workspaceEvents),
      inventory_(inventory),
      axQueue_(axQueue) {}

WindowTracker::WindowTracker(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                             platform::WorkspaceEvents* workspaceEvents, WindowInventory& inventory)
    : WindowTracker(scheduler, apps, windows, workspaceEvents, inventory,
                    base::SerialQueue::named("com.mossgrid.windows.ax")) {}

WindowTracker::~WindowTracker() {
    // Unsubscribing comes first, so that no event starts new work while the queue is drained.
    if (workspaceToken_ && workspaceEvents_) workspaceEvents_->unsubscribe(*workspaceToken_);
    // Jobs that already passed their liveness check read through this object: wait for them.
    alive_.reset();
    axQueue_.drain();
}

bool WindowTracker::isFront(Pid pid) const {
    auto front = apps_.frontmost();
    return front && front->pid == pid;
}

void WindowTracker::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) {
        refreshTask_.cancel();
        pendingRefreshPIDs_.clear();
        // A check still running finds its process missing from this set and does not add it to
        // observers_ after the switch-off. The recent-use order is kept.
        observingPIDs_.clear();
        if (workspaceToken_ && workspaceEvents_) workspaceEvents_->unsubscribe(*workspaceToken_);
        workspaceToken_.reset();
        observers_.clear();
        return;
    }
    if (!workspaceToken_ && workspaceEvents_)
        workspaceToken_ = workspaceEvents_->subscribe([this](const platform::WorkspaceEvent& e) { handle(e); });
    auto apps = inventory_.regularApps();
    std::vector<Pid> pids;
    for (auto& app : apps) {
        observe(app);
        pids.push_back(app.pid);
    }
    // Fills the cache in one batch right away, without the merge delay.
    inventory_.refreshWindowCache(pids);
    // The application already in front seeds the last focus and the recent-use order, without
    // waiting for its next activation.
    if (auto front = apps_.frontmost()) activated(front->pid);
}

void WindowTracker::refreshAllRegular() {
    std::vector<Pid> pids;
    for (auto& app : inventory_.regularApps()) pids.push_back(app.pid);
    inventory_.refreshWindowCache(pids);
}

void WindowTracker::handle(const platform::WorkspaceEvent& e) {
    switch (e.kind) {
        case WorkspaceEventKind::AppActivated:
            activated(e.pid);
            break;
        case WorkspaceEventKind::AppLaunched:
            if (auto app = apps_.app(e.pid)) observe(*app);
            scheduleRefresh(e.pid);
            break;
        case WorkspaceEventKind::AppTerminated:
            unobserve(e.pid);
            break;
        case WorkspaceEventKind::AppHidden:
        case WorkspaceEventKind::AppUnhidden:
            scheduleRefresh(e.pid);
            break;
        case WorkspaceEventKind::DesktopChanged:
            // An application lists only the windows of the current desktop and its minimized ones,
            // so a desktop change can outdate every cached read.
            refreshAllRegular();
            break;
        case WorkspaceEventKind::FocusedWindowChanged:
            if (observers_.contains(e.pid)) focusChanged(WindowRef{e.pid, e.window});
            break;
        case WorkspaceEventKind::WindowCreated:
        case WorkspaceEventKind::WindowMinimized:
        case WorkspaceEventKind::WindowUnminimized:
        case WorkspaceEventKind::TitleChanged:
            if (observers_.contains(e.pid)) scheduleRefresh(e.pid);
            break;
        default:
            break;
    }
}

void WindowTracker::observe(const platform::RunningApp& app) {
    if (!enabled_ || observers_.contains(app.pid) || observingPIDs_.contains(app.pid)) return;
    if (app.policy != platform::ActivationPolicy::Regular) return;
    if (app.pid == apps_.currentProcess()) return;
    observingPIDs_.insert(app.pid);
    std::weak_ptr<int> alive = alive_;
    Pid pid = app.pid;
    axQueue_.async([this, alive, pid] {
        if (alive.expired()) return;
        bool ok = workspaceEvents_ && workspaceEvents_->canObserve(pid);
        scheduler_.post([this, alive, pid, ok] {
            if (alive.expired()) return;
            // False when unobserve or a switch-off removed the process during the check; a late
            // yes must then not register it.
            bool wasObserving = observingPIDs_.erase(pid) > 0;
            // A refusal is retried at the next activation or launch.
            if (ok && wasObserving && enabled_) observers_.insert(pid);
        });
    });
}

// Clears what is kept for the process, so that a later process with the same number does not
// inherit its windows, focus or place in the recent-use order.
void WindowTracker::unobserve(Pid pid) {
    observingPIDs_.erase(pid);
    observers_.erase(pid);
    inventory_.purgeWindowCache(pid);
    pendingRefreshPIDs_.erase(pid);
    if (lastFocusedPID == pid) {
        lastFocusedPID.reset();
        lastFocusedWindow.reset();
        lastFocusedWindowID = 0;
    }
    unifiedMRU.removeAll(pid);
    if (purgeThumbnails) purgeThumbnails(pid);
}

void WindowTracker::activated(Pid pid) {
    if (syncSecureInput) syncSecureInput();
    if (auto app = apps_.app(pid)) observe(*app);
    scheduleRefresh(pid);
    // Activating A and then B gives generations 1 and 2; A's answer finds 2 and is dropped, even
    // if it arrives last.
    auto gen = ++activationGen_;
    std::weak_ptr<int> alive = alive_;
    axQueue_.async([this, alive, pid, gen] {
        if (alive.expired()) return;
        auto focused = windows_.focusedWindow(pid);
        scheduler_.post([this, alive, pid, gen, focused] {
            if (alive.expired() || gen != activationGen_ || !isFront(pid)) return;
            // Absent, 0 and a number differ here: a number is recorded together with the handle, 0
            // leaves the handle alone to be recorded, and absent falls back to the application.
            if (focused) {
                WindowRef window{pid, *focused};
                lastFocusedPID = pid;
                lastFocusedWindow = window;
                lastFocusedWindowID = *focused;
                if (*focused != 0)
                    unifiedMRU.upgradeElement(WindowKey{window}, *focused, pid);
                else
                    unifiedMRU.touch(MRUEntry::element(WindowKey{window}));
            } else if (!lastFocusedPID || *lastFocusedPID != pid || lastFocusedWindowID == 0) {
                // No readable window: the application itself is the most recent, unless a
                // window of it is already known.
                lastFocusedPID = pid;
                lastFocusedWindow.reset();
                lastFocusedWindowID = 0;
                unifiedMRU.touch(MRUEntry::app(pid));
            }
        });
    });
}

// With the number in the cache the event is settled at once. Otherwise the handle is recorded now,
// so the order is already right, and the number follows from the queue.
void WindowTracker::focusChanged(const WindowRef& window) {
    if (syncSecureInput) syncSecureInput();
    Pid pid = window.pid;
    scheduleRefresh(pid);
    // A background application may change its focused window too; its cache is refreshed but the
    // recent-use order stays.
    if (!isFront(pid)) return;
    lastFocusedPID = pid;
    lastFocusedWindow = window;
    if (auto id = inventory_.cachedWindowID(window, pid)) {
        lastFocusedWindowID = *id;
        unifiedMRU.upgradeElement(WindowKey{window}, *id, pid);
        return;
    }
    unifiedMRU.touch(MRUEntry::element(WindowKey{window}));
    // Counted apart from activationGen_, so an activation does not by itself cancel a pending
    // number lookup.
    auto gen = ++focusGen_;
    std::weak_ptr<int> alive = alive_;
    axQueue_.async([this, alive, window, gen] {
        if (alive.expired()) return;
        // The number of the window, as the window list knows it.
        auto info = windows_.window(window.window);
        WindowId id = info ? info->id : 0;
        scheduler_.post([this, alive, window, gen, id] {
            if (alive.expired() || !enabled_ || gen != focusGen_ || !isFront(window.pid)) return;
            lastFocusedPID = window.pid;
            lastFocusedWindow = window;
            lastFocusedWindowID = id;
            if (id != 0) unifiedMRU.upgradeElement(WindowKey{window}, id, window.pid);
        });
    });
}

// The delay runs from the first event and is not extended: events at 0, 30 and 70 ms lead to one
// refresh at about 80 ms, and one at 90 ms starts the next. The set keeps each process once.
void WindowTracker::scheduleRefresh(Pid pid) {
    if (!enabled_ || pid < 1 || pid == apps_.currentProcess()) return;
    pendingRefreshPIDs_.insert(pid);
    if (refreshTask_.pending()) return;
    refreshTask_.after(scheduler_, kRefreshMerge, [this] {
        std::vector<Pid> pids(pendingRefreshPIDs_.begin(), pendingRefreshPIDs_.end());
        pendingRefreshPIDs_.clear();
        inventory_.refreshWindowCache(pids);
    });
}

// Records the chosen entry directly instead of waiting for events. For an off-desktop window the
// number is kept without a handle, because its element names only the application. While that
// number is set, an activation of the same application that finds no readable window leaves the
// record alone.
void WindowTracker::recordCommittedSwitch(const WindowItem& item) {
    lastFocusedPID = item.app.pid;
    if (item.isWindowless) {
        lastFocusedWindow.reset();
        lastFocusedWindowID = 0;
        unifiedMRU.touch(MRUEntry::app(item.app.pid));
    } else if (item.isOffSpace) {
        lastFocusedWindow.reset();
        lastFocusedWindowID = item.windowID;
        if (item.windowID != 0)
            unifiedMRU.touch(MRUEntry::window(item.app.pid, item.windowID));
        else
            unifiedMRU.touch(MRUEntry::element(WindowKey{item.element}));
    } else {
        lastFocusedWindow = item.element;
        lastFocusedWindowID = item.windowID;
        if (item.windowID != 0)
            unifiedMRU.upgradeElement(WindowKey{item.element}, item.windowID, item.app.pid);
        else
            unifiedMRU.touch(MRUEntry::element(WindowKey{item.element}));
    }
}

}  // namespace switcher
