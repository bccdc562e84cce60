#include "switcher/WindowTracker.h"

namespace switcher {

namespace {
// Window events of one burst are merged into one refresh.
constexpr auto kRefreshMerge = std::chrono::milliseconds(80);
}  // namespace

using platform::WorkspaceEventKind;

WindowTracker::WindowTracker(base::Scheduler& scheduler, platform::Desktop desktop, WindowInventory& inventory,
                             base::SerialQueue& axQueue)
    : scheduler_(scheduler), desktop_(desktop), inventory_(inventory), axQueue_(axQueue) {}

WindowTracker::WindowTracker(base::Scheduler& scheduler, platform::Desktop desktop, WindowInventory& inventory)
    : WindowTracker(scheduler, desktop, inventory, base::SerialQueue::named("com.mossgrid.windows.ax")) {}

WindowTracker::~WindowTracker() {
    if (workspaceToken_ && desktop_.workspaceEvents) desktop_.workspaceEvents->unsubscribe(*workspaceToken_);
    // Jobs that already passed their liveness check read through this object: wait for them.
    alive_.reset();
    axQueue_.drain();
}

bool WindowTracker::isFront(Pid pid) const {
    auto front = desktop_.apps ? desktop_.apps->frontmost() : std::nullopt;
    return front && front->pid == pid;
}

void WindowTracker::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) {
        refreshTask_.cancel();
        pendingRefreshPIDs_.clear();
        observingPIDs_.clear();
        if (workspaceToken_ && desktop_.workspaceEvents) desktop_.workspaceEvents->unsubscribe(*workspaceToken_);
        workspaceToken_.reset();
        observers_.clear();
        return;
    }
    if (!workspaceToken_ && desktop_.workspaceEvents)
        workspaceToken_ = desktop_.workspaceEvents->subscribe([this](const platform::WorkspaceEvent& e) { handle(e); });
    auto apps = inventory_.regularApps();
    std::vector<Pid> pids;
    for (auto& app : apps) {
        observe(app);
        pids.push_back(app.pid);
    }
    inventory_.refreshWindowCache(pids);
    if (auto front = desktop_.apps ? desktop_.apps->frontmost() : std::nullopt) activated(front->pid);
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
            if (auto app = desktop_.apps ? desktop_.apps->app(e.pid) : std::nullopt) observe(*app);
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
    if (desktop_.apps && app.pid == desktop_.apps->currentProcess()) return;
    observingPIDs_.insert(app.pid);
    std::weak_ptr<int> alive = alive_;
    Pid pid = app.pid;
    axQueue_.async([this, alive, pid] {
        if (alive.expired()) return;
        bool ok = desktop_.workspaceEvents && desktop_.workspaceEvents->canObserve(pid);
        scheduler_.post([this, alive, pid, ok] {
            if (alive.expired()) return;
            bool wasObserving = observingPIDs_.erase(pid) > 0;
            // A refusal is retried at the next activation or launch.
            if (ok && wasObserving && enabled_) observers_.insert(pid);
        });
    });
}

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
    if (auto app = desktop_.apps ? desktop_.apps->app(pid) : std::nullopt) observe(*app);
    scheduleRefresh(pid);
    auto gen = ++activationGen_;
    std::weak_ptr<int> alive = alive_;
    axQueue_.async([this, alive, pid, gen] {
        if (alive.expired()) return;
        auto focused = desktop_.windows ? desktop_.windows->focusedWindow(pid) : std::nullopt;
        scheduler_.post([this, alive, pid, gen, focused] {
            if (alive.expired() || gen != activationGen_ || !isFront(pid)) return;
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

void WindowTracker::focusChanged(const WindowRef& window) {
    if (syncSecureInput) syncSecureInput();
    Pid pid = window.pid;
    scheduleRefresh(pid);
    if (!isFront(pid)) return;
    lastFocusedPID = pid;
    lastFocusedWindow = window;
    if (auto id = inventory_.cachedWindowID(window, pid)) {
        lastFocusedWindowID = *id;
        unifiedMRU.upgradeElement(WindowKey{window}, *id, pid);
        return;
    }
    unifiedMRU.touch(MRUEntry::element(WindowKey{window}));
    auto gen = ++focusGen_;
    std::weak_ptr<int> alive = alive_;
    axQueue_.async([this, alive, window, gen] {
        if (alive.expired()) return;
        // The number of the window, as the window list knows it.
        auto info = desktop_.windows ? desktop_.windows->window(window.window) : std::nullopt;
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

void WindowTracker::scheduleRefresh(Pid pid) {
    if (!enabled_ || pid < 1 || (desktop_.apps && pid == desktop_.apps->currentProcess())) return;
    pendingRefreshPIDs_.insert(pid);
    if (refreshTask_.pending()) return;
    refreshTask_.after(scheduler_, kRefreshMerge, [this] {
        std::vector<Pid> pids(pendingRefreshPIDs_.begin(), pendingRefreshPIDs_.end());
        pendingRefreshPIDs_.clear();
        inventory_.refreshWindowCache(pids);
    });
}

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
