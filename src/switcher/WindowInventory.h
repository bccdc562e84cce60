#pragma once
// The switchable entries of all regular applications, in display order: windows read from
// each application under a time limit, windows on other desktops from the window list,
// and applications without a readable window. The last good read of every process is
// cached, so the switcher can open from the cache while a background refresh catches up.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Apps.h"
#include "platform/Windows.h"
#include "switcher/MostRecent.h"
#include "switcher/WindowItem.h"

namespace switcher {

class WindowInventory {
public:
    // Window reads of the background refresh run on `refreshQueue`.
    WindowInventory(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                    base::SerialQueue& refreshQueue);
    // The refresh queue is the process's "com.mossgrid.windows.refresh".
    WindowInventory(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows);
    // Waits for a refresh that already runs: it reads through this object.
    ~WindowInventory();

    // Main thread. `mru` most recent first; `timeout` in seconds per application.
    std::vector<WindowItem> listWindows(const std::vector<MRUEntry>& mru, float timeout, bool preferCache);

    // Any thread. Absent when the application's windows could not be read in time.
    std::optional<std::vector<RawWindow>> queryWindows(Pid pid, float timeout) const;
    std::vector<std::optional<std::vector<RawWindow>>> queryWindows(const std::vector<Pid>& pids, float timeout) const;

    // Main thread.
    void refreshWindowCache(const std::vector<Pid>& pids);
    void purgeWindowCache(Pid pid);
    std::optional<WindowId> cachedWindowID(const WindowRef& element, Pid pid) const;
    std::vector<platform::RunningApp> regularApps() const;

    // Whether the window sits on another desktop: absent when desktops cannot be asked.
    std::optional<bool> isGenuineOffSpaceWindow(const platform::WindowInfo& window) const;
    // Off when the desktop cannot tell on which virtual desktop a window lives.
    bool spaceQueriesAvailable = true;

    const std::map<Pid, std::vector<RawWindow>>& windowCache() const { return windowCache_; }
    bool windowCacheWarmed() const { return windowCacheWarmed_; }
    const std::set<Pid>& inFlightRefreshPIDs() const { return inFlight_; }

private:
    base::Scheduler& scheduler_;
    platform::Apps& apps_;
    platform::Windows& windows_;
    base::SerialQueue& refreshQueue_;
    std::map<Pid, std::vector<RawWindow>> windowCache_;
    bool windowCacheWarmed_ = false;
    std::set<Pid> inFlight_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace switcher
