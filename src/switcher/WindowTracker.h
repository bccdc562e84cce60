#pragma once
// Keeps the most-recently-used order of windows and applications while the switcher is on,
// from application and window notifications, and keeps the window cache fresh.
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Apps.h"
#include "platform/Windows.h"
#include "platform/WorkspaceEvents.h"
#include "switcher/MostRecent.h"
#include "switcher/WindowInventory.h"

namespace switcher {

class WindowTracker {
public:
    // Reads of other applications go through `axQueue`. Without `workspaceEvents` nothing
    // reports activations and window changes: the order only follows committed switches.
    WindowTracker(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                  platform::WorkspaceEvents* workspaceEvents, WindowInventory& inventory, base::SerialQueue& axQueue);
    // The queue is the process's "com.mossgrid.windows.ax".
    WindowTracker(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                  platform::WorkspaceEvents* workspaceEvents, WindowInventory& inventory);
    ~WindowTracker();

    void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // The switcher's choice becomes the most recent entry.
    void recordCommittedSwitch(const WindowItem& item);

    UnifiedMRU unifiedMRU{200, {}};
    std::optional<WindowRef> lastFocusedWindow;
    std::optional<Pid> lastFocusedPID;
    WindowId lastFocusedWindowID = 0;

    // Set by the keyboard hub: re-checks secure input (without force).
    std::function<void()> syncSecureInput;
    // Drops an ended process's thumbnails.
    std::function<void(Pid)> purgeThumbnails;

    const std::set<Pid>& observers() const { return observers_; }
    bool refreshPending() const { return refreshTask_.pending(); }

private:
    void handle(const platform::WorkspaceEvent& e);
    void observe(const platform::RunningApp& app);
    void unobserve(Pid pid);
    void activated(Pid pid);
    void focusChanged(const WindowRef& window);
    void scheduleRefresh(Pid pid);
    void refreshAllRegular();
    bool isFront(Pid pid) const;

    base::Scheduler& scheduler_;
    platform::Apps& apps_;
    platform::Windows& windows_;
    platform::WorkspaceEvents* workspaceEvents_;
    WindowInventory& inventory_;
    base::SerialQueue& axQueue_;
    bool enabled_ = false;
    std::set<Pid> observers_;
    std::set<Pid> observingPIDs_;
    std::optional<platform::WorkspaceEvents::Token> workspaceToken_;
    std::uint64_t activationGen_ = 0;
    std::uint64_t focusGen_ = 0;
    std::set<Pid> pendingRefreshPIDs_;
    base::ScheduledTask refreshTask_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace switcher
