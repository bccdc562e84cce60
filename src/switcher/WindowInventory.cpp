/*
 * Merges what applications report about their windows, the system-wide window list and the
 * recent-use order into the switcher's entries. A listing takes one snapshot of the window list,
 * derives the stacking order and the off-desktop candidates from it, fills each application from a
 * fresh read or from the cache, and sorts last. Background refreshes only read on the refresh
 * queue; their results are posted through the scheduler, which keeps changes to the cache and the
 * in-flight set off that queue. A failed read leaves the older cache entry standing.
 */
#include "switcher/WindowInventory.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <unordered_map>

namespace switcher {

namespace {
// The time-out of a background refresh, per application.
constexpr float kRefreshTimeout = 1.5f;
// The first listing that prefers the cache reads with at most this budget.
constexpr float kColdCacheTimeout = 0.015f;
// Off-desktop windows smaller than this are helpers, not documents.
constexpr double kOffSpaceMinWidth = 200, kOffSpaceMinHeight = 150;

// Holds a window from the system-wide list that its application may not have reported. A false
// verifiedOffSpace means that desktops could not be asked, because listWindows drops windows known
// not to be elsewhere.
struct OffSpaceCandidate {
    WindowId windowID;
    std::optional<std::string> title;
    double area;
    int order;
    bool verifiedOffSpace;
};

// For "  Notes " the bounds are 2 and 6, so five characters remain. A title of blanks only comes
// back empty, which the caller turns into an absent one.
std::string trimmedTitle(const std::string& s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Where each window and application on screen stands, front to back.
struct StackingOrder {
    std::unordered_map<WindowId, int> windows;
    std::unordered_map<Pid, int> apps;

    // Ranks follow the input, so the list must come front to back. An application ranks by its
    // frontmost window: owners 7, 9, 7 give 7 rank 0 and 9 rank 1. Minimized, hidden and
    // off-desktop windows get no rank.
    static StackingOrder of(const std::vector<platform::WindowInfo>& all, const std::set<Pid>& hiddenPids) {
        StackingOrder order;
        for (auto& w : all) {
            bool onScreen = !w.minimized && w.onCurrentDesktop && !hiddenPids.contains(w.pid);
            if (!onScreen) continue;
            if (w.id != 0 && !order.windows.contains(w.id))
                order.windows.emplace(w.id, static_cast<int>(order.windows.size()));
            if (!order.apps.contains(w.pid)) order.apps.emplace(w.pid, static_cast<int>(order.apps.size()));
        }
        return order;
    }
    int appRank(Pid pid) const {
        auto it = apps.find(pid);
        return it == apps.end() ? INT_MAX : it->second;
    }
    int windowRank(WindowId id) const {
        auto it = id == 0 ? windows.end() : windows.find(id);
        return it == windows.end() ? INT_MAX : it->second;
    }
};

// Adds an application's windows on other desktops that it did not report itself: those
// known to be elsewhere; where desktops cannot be asked, the titled ones, or else the largest
// for an application that reported none. True when one was added.
bool addOffDesktop(std::vector<WindowItem>& items, const std::vector<OffSpaceCandidate>& rest,
                   const platform::RunningApp& app, const std::string& name, bool reportedNone,
                   bool spaceQueriesAvailable) {
    std::size_t before = items.size();
    bool anyVerified = std::ranges::any_of(rest, &OffSpaceCandidate::verifiedOffSpace);
    bool anyTitled = std::ranges::any_of(rest, [](auto& c) { return c.title.has_value(); });
    if (anyVerified) {
        for (auto& c : rest)
            if (c.verifiedOffSpace) items.push_back(WindowItem::offDesktop(app, c.windowID, c.title.value_or(name)));
    } else if (!spaceQueriesAvailable && anyTitled) {
        for (auto& c : rest)
            if (c.title) items.push_back(WindowItem::offDesktop(app, c.windowID, *c.title));
    } else if (!spaceQueriesAvailable && reportedNone && !rest.empty()) {
        // Of areas 60000 and 120000 the second is listed, and on a tie the earlier one.
        auto largest = std::ranges::max_element(rest, {}, &OffSpaceCandidate::area);
        items.push_back(WindowItem::offDesktop(app, largest->windowID, name));
    }
    return items.size() > before;
}

// Most recent first (by the window, its handle or, for an application without windows, the
// application); then windows before windowless entries, then the stacking order.
std::vector<WindowItem> byRecency(std::vector<WindowItem> items, const std::vector<MRUEntry>& mru,
                                  const StackingOrder& stacking) {
    auto ranks = UnifiedMRU::rankMap(mru);
    auto find = [&](const MRUEntry& e) {
        auto it = ranks.find(e);
        return it == ranks.end() ? std::optional<int>() : std::optional<int>(it->second);
    };
    // Tries the window number first and the handle second, since a window may have been recorded
    // before its number was known. INT_MAX puts entries without a record last.
    auto rankOf = [&](const WindowItem& item) -> int {
        if (item.isWindowless) return find(MRUEntry::app(item.app.pid)).value_or(INT_MAX);
        if (item.windowID != 0)
            if (auto r = find(MRUEntry::window(item.app.pid, item.windowID))) return *r;
        // The handle of an off-desktop entry has window 0 and names the application, so a lookup
        // would give all such windows of it the same rank.
        if (item.isOffSpace) return INT_MAX;
        return find(MRUEntry::element(WindowKey{item.element})).value_or(INT_MAX);
    };
    struct Keyed {
        int rank, windowRank, appRank;
        WindowItem item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(items.size());
    for (auto& item : items) {
        int r = rankOf(item), w = stacking.windowRank(item.windowID), a = stacking.appRank(item.app.pid);
        keyed.push_back({r, w, a, std::move(item)});
    }
    // Two windows without a record both have rank INT_MAX, so with stacking ranks 2 and 0 the
    // second goes first. Full ties keep their input order, which listWindows built by application
    // stacking.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.item.isWindowless != b.item.isWindowless) return !a.item.isWindowless;
        if (a.windowRank != b.windowRank) return a.windowRank < b.windowRank;
        return a.appRank < b.appRank;
    });
    std::vector<WindowItem> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.item));
    return out;
}
}  // namespace

WindowInventory::WindowInventory(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows,
                                 base::SerialQueue& refreshQueue)
    : scheduler_(scheduler), apps_(apps), windows_(windows), refreshQueue_(refreshQueue) {}

WindowInventory::WindowInventory(base::Scheduler& scheduler, platform::Apps& apps, platform::Windows& windows)
    : WindowInventory(scheduler, apps, windows, base::SerialQueue::named("com.mossgrid.windows.refresh")) {}

std::vector<platform::RunningApp> WindowInventory::regularApps() const {
    std::vector<platform::RunningApp> out;
    auto self = apps_.currentProcess();
    for (auto& app : apps_.running())
        if (app.policy == platform::ActivationPolicy::Regular && app.pid != self) out.push_back(app);
    return out;
}

// Has three answers: absent for unknown, false for a window that is minimized, on the current
// desktop or has desktop -1, and true otherwise. listWindows keeps unknown ones as unverified
// candidates.
std::optional<bool> WindowInventory::isGenuineOffSpaceWindow(const platform::WindowInfo& w) const {
    if (!spaceQueriesAvailable) return std::nullopt;
    // On some desktop (not minimized away) but not on the current one.
    return !w.minimized && !w.onCurrentDesktop && w.desktop != -1;
}

std::optional<std::vector<RawWindow>> WindowInventory::queryWindows(Pid pid, float timeout) const {
    auto started = std::chrono::steady_clock::now();
    auto read = windows_.readWindows(pid, timeout);
    if (!read) return std::nullopt;
    // A short budget is a promise to the key handler: an answer after it counts as none.
    auto limit = std::chrono::milliseconds(std::max(static_cast<long>(timeout * 1000) + 15, 25L));
    // A time-out of 0.25 s allows 265 ms, and very short ones get 25 ms. From 0.5 s on a late
    // answer is still used, which covers the background refresh.
    if (timeout < 0.5f && std::chrono::steady_clock::now() - started > limit) return std::nullopt;

    std::vector<RawWindow> out;
    for (auto& w : *read) {
        // An application lists the windows of the current desktop and its minimized ones.
        if (!w.onCurrentDesktop && !w.minimized) continue;
        std::optional<std::string> title;
        if (!w.title.empty()) title = w.title;
        // A continue in here drops the window from the result, while a break only leaves the
        // switch and keeps it. A standard window of 40 by 40 passes; a dialog also needs a title.
        switch (w.kind) {
            case platform::WindowKind::Standard:
                if (w.frame.width < 40 || w.frame.height < 40) continue;
                break;
            case platform::WindowKind::Dialog:
                if (!title || w.frame.width < 80 || w.frame.height < 80) continue;
                break;
            case platform::WindowKind::Other:
                continue;
        }
        out.push_back({.element = {pid, w.id}, .title = title, .minimized = w.minimized, .windowID = w.id});
    }
    return out;
}

std::vector<std::optional<std::vector<RawWindow>>> WindowInventory::queryWindows(const std::vector<Pid>& pids,
                                                                                float timeout) const {
    // Each read is one short round trip to the display server; they go one after another.
    std::vector<std::optional<std::vector<RawWindow>>> out(pids.size());
    // Results line up with pids by index, and one failure leaves the others intact. The time-out
    // applies to each read, so the total wait can grow with the number of applications.
    for (std::size_t i = 0; i < pids.size(); ++i) out[i] = queryWindows(pids[i], timeout);
    return out;
}

WindowInventory::~WindowInventory() {
    // Expiring the token comes first, so that jobs which have not started return without reading.
    // Results already posted to the scheduler find it expired as well.
    alive_.reset();
    refreshQueue_.drain();
}

// Skips processes already being read and repeats in the list: {5, 5, 7} with 7 in flight reads
// only 5.
void WindowInventory::refreshWindowCache(const std::vector<Pid>& pids) {
    std::vector<Pid> todo;
    for (Pid p : pids)
        if (!inFlight_.contains(p) && std::ranges::find(todo, p) == todo.end()) todo.push_back(p);
    if (todo.empty()) return;
    inFlight_.insert(todo.begin(), todo.end());
    std::weak_ptr<int> alive = alive_;
    refreshQueue_.async([this, alive, todo] {
        if (alive.expired()) return;
        auto results = queryWindows(todo, kRefreshTimeout);
        scheduler_.post([this, alive, todo, results = std::move(results)] {
            if (alive.expired()) return;
            // Failed reads are released too, or these processes would never be refreshed again.
            for (Pid p : todo) inFlight_.erase(p);
            // The applications are asked anew, because one may have quit during the read and its
            // late result must not bring its entry back. A running one whose read failed keeps its
            // older windows.
            std::set<Pid> regular;
            for (auto& app : regularApps()) regular.insert(app.pid);
            for (std::size_t i = 0; i < todo.size(); ++i) {
                if (!regular.contains(todo[i]))
                    windowCache_.erase(todo[i]);
                else if (results[i])
                    windowCache_[todo[i]] = *results[i];
            }
            windowCacheWarmed_ = true;
        });
    });
}

void WindowInventory::purgeWindowCache(Pid pid) { windowCache_.erase(pid); }

// Cached windows without a number are passed over, so an absent result covers both a window not
// cached and one whose number is unknown.
std::optional<WindowId> WindowInventory::cachedWindowID(const WindowRef& element, Pid pid) const {
    auto it = windowCache_.find(pid);
    if (it == windowCache_.end()) return std::nullopt;
    for (auto& w : it->second)
        if (w.windowID != 0 && w.element == element) return w.windowID;
    return std::nullopt;
}

std::vector<WindowItem> WindowInventory::listWindows(const std::vector<MRUEntry>& mru, float timeout, bool preferCache) {
    auto apps = regularApps();
    if (apps.empty()) return {};
    std::set<Pid> pids, hiddenPids;
    for (auto& a : apps) {
        pids.insert(a.pid);
        if (a.hidden) hiddenPids.insert(a.pid);
    }

    // One snapshot serves both the stacking order and the candidates, so a window ranked as on
    // screen cannot also become an off-desktop candidate.
    std::vector<platform::WindowInfo> all = windows_.list();
    auto stacking = StackingOrder::of(all, hiddenPids);

    // Windows on other desktops, which applications do not report.
    std::map<Pid, std::vector<OffSpaceCandidate>> candidates;
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto& w = all[i];
        if (!pids.contains(w.pid) || hiddenPids.contains(w.pid)) continue;
        if (w.id == 0 || stacking.windows.contains(w.id)) continue;
        if (w.frame.width < kOffSpaceMinWidth || w.frame.height < kOffSpaceMinHeight) continue;
        auto genuine = isGenuineOffSpaceWindow(w);
        if (genuine && !*genuine) continue;
        std::optional<std::string> title;
        if (auto t = trimmedTitle(w.title); !t.empty()) title = t;
        candidates[w.pid].push_back({.windowID = w.id,
                                     .title = title,
                                     .area = w.frame.width * w.frame.height,
                                     .order = static_cast<int>(i),
                                     .verifiedOffSpace = genuine.value_or(false)});
    }

    // Sorted before the reads, because results, ordered and apps share one index from here on.
    std::stable_sort(apps.begin(), apps.end(),
                     [&](const auto& a, const auto& b) { return stacking.appRank(a.pid) < stacking.appRank(b.pid); });
    std::vector<Pid> ordered;
    for (auto& a : apps) ordered.push_back(a.pid);

    std::vector<std::optional<std::vector<RawWindow>>> results;
    bool allFromCache = false;
    // Where reads are live and free, the cache is only kept for the per-window lookups.
    bool live = windows_.readsAreLive();
    if (preferCache && windowCacheWarmed_ && !live) {
        // Absent results send every application to its cached windows below. The refresh started
        // here delivers through the scheduler, so it benefits later listings.
        results.assign(ordered.size(), std::nullopt);
        allFromCache = true;
        refreshWindowCache(ordered);
    } else {
        // A caller that prefers the cache but reaches this branch gets at most 15 ms per
        // application; reads that fail are repeated in the background with the longer limit.
        results = queryWindows(ordered, preferCache ? std::min(timeout, kColdCacheTimeout) : timeout);
        windowCacheWarmed_ = true;
    }

    std::vector<WindowItem> items;
    std::vector<Pid> toRefresh;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        auto& app = apps[i];
        std::string name = app.name.empty() ? "Untitled" : app.name;
        std::vector<RawWindow> windows;
        if (results[i]) {
            windowCache_[app.pid] = *results[i];
            windows = *results[i];
        } else {
            // The last good read stands in for a failed one; without it the list stays empty and
            // the application is treated as reporting nothing.
            if (auto it = windowCache_.find(app.pid); it != windowCache_.end()) windows = it->second;
            if (!allFromCache) toRefresh.push_back(app.pid);
        }
        // A cached read may still name a window that has since moved to another desktop; without
        // this set it could be listed twice.
        std::set<WindowId> seen;
        for (auto& w : windows) {
            if (w.windowID != 0) seen.insert(w.windowID);
            items.push_back(WindowItem::window(w, app, name));
        }
        bool addedOffDesktop = false;
        if (auto it = candidates.find(app.pid); !app.hidden && it != candidates.end()) {
            std::vector<OffSpaceCandidate> rest;
            for (auto& c : it->second)
                if (!seen.contains(c.windowID)) rest.push_back(c);
            addedOffDesktop = addOffDesktop(items, rest, app, name, windows.empty(), spaceQueriesAvailable);
        }
        // Gives an application with nothing else to show one entry, so that it can still be
        // chosen.
        if (windows.empty() && !addedOffDesktop) items.push_back(WindowItem::windowless(app, name));
    }

    std::erase_if(windowCache_, [&](const auto& kv) { return !pids.contains(kv.first); });
    if (!toRefresh.empty()) refreshWindowCache(toRefresh);
    return byRecency(std::move(items), mru, stacking);
}

}  // namespace switcher
