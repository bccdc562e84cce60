// Snap execution: finding the window, refusing what must not move, writing the frame in a
// safe order, and the per-window memories that make cycling, restore and moves between
// displays work.
#include "snapping/Snapper.h"

#include <algorithm>
#include <cmath>

#include "snapping/SnapPlanner.h"
#include "snapping/WindowMotion.h"

namespace snapping {
namespace {

// Attached dialogs move with their parent, and popups close on their own.
bool nonSnappable(platform::WindowRole role) {
    // Both roles are refused in snap() even when a plan exists for them.
    return role == platform::WindowRole::attachedDialog || role == platform::WindowRole::popup;
}

// The comparison is strict, so a difference equal to the tolerance counts as a different size:
// with tolerance 1, 800 and 800.5 match but 800 and 801 do not.
bool sameSize(base::Size a, base::Size b, double tolerance) {
    return std::abs(a.width - b.width) < tolerance && std::abs(a.height - b.height) < tolerance;
}

}  // namespace

Snapper::Snapper(platform::Windows& windows, platform::Apps& apps, platform::Screens& screens,
                 base::Scheduler* scheduler, base::SerialQueue& queue, LayoutsSource layouts)
    : windows_(windows), apps_(apps), screens_(screens), scheduler_(scheduler), queue_(queue),
      layouts_(std::move(layouts)) {}

Snapper::~Snapper() = default;

// Everything that needs the main thread, the app lookup, the displays and the layouts, is read
// here and moved into the closure, so the queued snap works on a snapshot. A settings change made
// after the call affects only later snaps. Nothing is reported back when the request is dropped.
void Snapper::perform(std::string_view identifier, std::optional<platform::Pid> targetPid) {
    auto app = targetPid ? apps_.app(*targetPid) : apps_.frontmost();
    if (!app) return;
    auto screens = screenAreas(screens_);
    Layouts layouts = layouts_ ? layouts_() : Layouts();
    if (!app->bundleId.empty() && layouts.excludes(app->bundleId)) return;
    if (app->pid == apps_.currentProcess()) return;
    queue_.async([this, id = std::string(identifier), pid = app->pid, screens = std::move(screens),
                  layouts = std::move(layouts)] {
        // The zone is looked up in the closure's own copy of the layouts, which lives until snap()
        // returns. A custom layout wins over a built-in action with the same identifier. Its
        // action is then only a filler: it must not be restore, which would send snap() down the
        // branch that drops the remembered frames.
        const Zone* zone = layouts.zone(id);
        std::optional<SnapAction> action = zone ? SnapAction::up : snapActionFrom(id);
        if (!action) return;
        snap({.action = *action,
              .pid = pid,
              .zone = zone,
              .gap = layouts.gap,
              .cycleRepeated = layouts.cycleRepeated.value_or(false)},
             screens);
    });
}

bool Snapper::snap(const SnapRequest& request, const std::vector<ScreenArea>& screens) {
    // The names bind by position, so they must follow the order of the fields in SnapRequest. A
    // field added or moved there has to be matched here.
    const auto& [action, pid, zone, gap, explicitWindow, targetScreen, original, targetPid, cycleRepeated] = request;
    const platform::Pid appPid = targetPid.value_or(pid);

    auto window = explicitWindow ? explicitWindow : windows_.focusedWindow(appPid);
    if (!window) return false;
    // Read once up front and handed to the suppression below, which asks again only when this gave
    // no answer.
    const std::optional<bool> knownEnhanced = windows_.enhancedInterface(appPid);

    auto inspection = inspectWindow(*window);
    if (!inspection) return false;
    const base::Rect current = inspection->frame;

    std::optional<MaxMemory> prior = memory_.get(*window);
    std::optional<base::Rect> remembered = originals_.get(*window);
    std::optional<SnapRecord> last = lastSnap_.get(*window);

    // A window that left its last snapped place was moved by hand: start afresh.
    bool movedByHand = false;
    // The last place counts as either the frame asked for or the one the window really took, since
    // a window with a size limit may settle off its target. Restore is exempt, so a window moved
    // by hand after a snap can still go back to its remembered frame.
    if (action != SnapAction::restore && last && !within(current, last->settled, 8) &&
        !within(current, last->target, 8)) {
        // Only the local copies are cleared, so the planner sees a window without history. The
        // stored memories go further down, once no refusal can follow, and a refused snap leaves
        // them as they were.
        movedByHand = true;
        prior.reset();
        remembered.reset();
        last.reset();
    }

    auto planned = SnapPlanner::plan({.action = action,
                         .current = current,
                         .screens = screens,
                         .prior = prior,
                         .zone = zone,
                         .gap = gap,
                         .targetScreen = targetScreen,
                         .original = remembered,
                         .cycleRepeated = cycleRepeated,
                         .lastSnap = last});
    if (!planned) return false;

    if (inspection->fullScreen || nonSnappable(inspection->role)) return false;
    if (!inspection->positionSettable) return false;
    // A window with a fixed size can still be snapped when the plan only moves it, with width and
    // height both changing by less than 1 pt.
    if (!inspection->sizeSettable && !sameSize(current.size(), planned->target.size(), 1)) return false;

    pruneCachesIfNeeded();
    // This must come before the originals are updated: with the old entry gone, the place the user
    // chose by hand becomes the new frame to restore.
    if (movedByHand) forget(*window);

    // The frame from before the first snap is kept through all the snaps that follow. A window
    // snapped left and then right still restores to its free frame, and the second snap only
    // refreshes the entry's age in the LRU. Removing it here on restore is harmless to this move,
    // as the plan already holds its target.
    if (action == SnapAction::restore) {
        originals_.remove(*window);
        lastSnap_.remove(*window);
    } else if (originals_.contains(*window)) {
        originals_.touch(*window);
    } else {
        originals_.set(*window, original.value_or(current));
    }

    // Each return between here and the matching end call would leave a hold behind, so the
    // refusals all come earlier.
    beginEnhancedUISuppression(appPid, knownEnhanced);
    const base::Rect settled = setFrame(*window, planned->target, current, planned->crossesScreen, planned->visible);

    if (action == SnapAction::restore) {
        memory_.remove(*window);
    } else {
        // Target and settled frame are both stored because the checks for a moved or dragged
        // window accept either. A custom layout is stored without an action, since its action was
        // only a filler.
        lastSnap_.set(*window, SnapRecord{zone ? std::nullopt : planned->action, planned->screen, planned->target,
                                          settled});
        if (planned->maximize)
            memory_.set(*window, MaxMemory{planned->screen, planned->target, settled});
        else
            memory_.remove(*window);
    }
    endEnhancedUISuppression(appPid, enhancedRestoreDelay);
    return true;
}

// Frame and traits must both be readable; if one is missing the result is empty and snap() gives
// up before planning.
std::optional<WindowInspection> Snapper::inspectWindow(platform::WindowId window) const {
    auto f = windows_.frame(window);
    auto traits = windows_.traits(window);
    if (!f || !traits) return std::nullopt;
    WindowInspection i;
    i.frame = *f;
    i.fullScreen = traits->fullScreen;
    i.role = traits->role;
    i.positionSettable = traits->positionSettable;
    i.sizeSettable = traits->sizeSettable;
    return i;
}

std::optional<base::Rect> Snapper::frame(platform::WindowId window) const { return windows_.frame(window); }

// Here t is the target, c the frame the window starts from, and a the frame read back. Writes are
// requests that the application may bend, so the result is what was read, not what was asked.
base::Rect Snapper::setFrame(platform::WindowId window, const base::Rect& t, const base::Rect& c, bool crossesScreen,
                             std::optional<base::Rect> bounds) {
    auto& w = windows_;
    auto readBack = [&] { return w.settledFrame(window); };

    // One smaller dimension is enough. Going from 1000x400 to 600x800 at a new place, the window
    // first becomes 600x400, then moves, then grows to 600x800. When both dimensions shrink, the
    // first size is already the target and the last write is skipped.
    const bool shrinks = t.width < c.width || t.height < c.height;
    const bool positionUnchanged = std::abs(t.x - c.x) < 1 && std::abs(t.y - c.y) < 1;
    if (shrinks && (!positionUnchanged || crossesScreen)) {
        // Shrink first, so the window never hangs off a smaller display on the way.
        base::Size first{std::min(c.width, t.width), std::min(c.height, t.height)};
        w.setSize(window, first);
        if (!positionUnchanged) w.setPosition(window, t.origin());
        if (!sameSize(first, t.size(), 1)) w.setSize(window, t.size());
    } else {
        if (!positionUnchanged) w.setPosition(window, t.origin());
        if (!sameSize(c.size(), t.size(), 1)) w.setSize(window, t.size());
    }

    auto read = readBack();
    // With no frame to read, the move is taken to have worked and the bounds step is skipped.
    if (!read) return t;
    base::Rect a = *read;

    // A window within 4 pt of its place is accepted. A wrong size is asked for again only after a
    // change of display; otherwise it is left to the application.
    if (std::abs(a.x - t.x) < 4 && std::abs(a.y - t.y) < 4) {
        if (crossesScreen && !sameSize(a.size(), t.size(), 4)) {
            w.setSize(window, t.size());
            a = readBack().value_or(t);
        }
    } else {
        // The window did not land where asked (often a size limit pushed it): shrink what is
        // too big, place it again, then ask for the size once more.
        bool reduced = false;
        if (a.width > t.width || a.height > t.height) {
            w.setSize(window, {std::min(t.width, a.width), std::min(t.height, a.height)});
            reduced = true;
        }
        w.setPosition(window, t.origin());
        // a still holds the size from before the reduction, so the flag is needed to ask again.
        // With a target of 600x800 and a window at 700x500, the reduction gives 600x500 and this
        // write asks for the missing height.
        if (reduced || !sameSize(a.size(), t.size(), 1)) w.setSize(window, t.size());
        a = readBack().value_or(t);
    }

    if (!bounds) return a;
    // In bounds from 0 to 1440, a window 700 wide that landed at x 900 ends at 1600 and is pulled
    // back to 740. One 1600 wide cannot fit, so the max pins it to the left edge at 0.
    const base::Rect& b = *bounds;
    // Only pulled back from the right and bottom edges, never pushed right or down.
    const double x = a.maxX() > b.maxX() ? std::max(b.minX(), b.maxX() - a.width) : a.x;
    const double y = a.maxY() > b.maxY() ? std::max(b.minY(), b.maxY() - a.height) : a.y;
    if (std::abs(x - a.x) < 1 && std::abs(y - a.y) < 1) return a;
    w.setPosition(window, {x, y});
    return readBack().value_or(base::Rect{x, y, a.width, a.height});
}

// Turns the application's enhanced interface off while its windows move. Holds are counted per
// process, so overlapping moves switch it off once and back on once.
void Snapper::beginEnhancedUISuppression(platform::Pid pid, std::optional<bool> knownEnhanced) {
    if (auto it = enhancedSuppressions_.find(pid); it != enhancedSuppressions_.end()) {
        it->second.activeHolds += 1;
        it->second.restoreWork = 0;  // a pending restore no longer applies
        return;
    }
    if (!knownEnhanced) knownEnhanced = windows_.enhancedInterface(pid);
    // No entry is made when the interface is off or unreadable. The matching end call then finds
    // nothing, so an interface that was not on is never switched on.
    if (!knownEnhanced || !*knownEnhanced) return;
    windows_.setEnhancedInterface(pid, false);
    enhancedSuppressions_[pid] = EnhancedUISuppression{1, 0};
}

void Snapper::endEnhancedUISuppression(platform::Pid pid, base::Duration delay) {
    auto it = enhancedSuppressions_.find(pid);
    if (it == enhancedSuppressions_.end()) return;
    if (it->second.activeHolds >= 2) {
        it->second.activeHolds -= 1;
        return;
    }
    it->second.restoreWork = 0;
    if (delay > base::Duration::zero() && scheduler_) {
        // The entry stays with zero holds until the timer fires, so another snap within the delay
        // takes it over without switching the interface on and off again.
        it->second.activeHolds = 0;
        const std::uint64_t work = ++nextRestoreWork_;
        it->second.restoreWork = work;
        // Timers belong to the main thread; the restore itself runs on the snap queue.
        scheduler_->post([this, pid, work, delay] {
            scheduler_->after(delay, [this, pid, work] {
                queue_.async([this, pid, work] {
                    // The state is checked again because a newer move may have come in between. If
                    // the first end gave work 1 and a second begin and end gave work 2, the first
                    // timer finds 2 and leaves the restore to the second.
                    auto found = enhancedSuppressions_.find(pid);
                    if (found == enhancedSuppressions_.end() || found->second.activeHolds != 0 ||
                        found->second.restoreWork != work)
                        return;
                    restoreEnhanced(pid);
                });
            });
        });
        return;
    }
    restoreEnhanced(pid);
}

void Snapper::restoreEnhanced(platform::Pid pid) {
    enhancedSuppressions_.erase(pid);
    windows_.setEnhancedInterface(pid, true);
}

// A count of 0 means the interface is still off and waiting for its delayed restore.
std::map<platform::Pid, int> Snapper::enhancedHolds() const {
    std::map<platform::Pid, int> out;
    for (const auto& [pid, s] : enhancedSuppressions_) out[pid] = s.activeHolds;
    return out;
}

// Liveness costs a query per remembered window, so nothing is checked until one of the memories is
// full. Then all three are swept.
void Snapper::pruneCachesIfNeeded() {
    if (originals_.size() < memoryCapacity && lastSnap_.size() < memoryCapacity && memory_.size() < memoryCapacity)
        return;
    auto alive = [this](platform::WindowId id) {
        auto info = windows_.window(id);
        return info && info->pid >= 1 && apps_.app(info->pid).has_value();
    };
    auto prune = [&](auto& memory) {
        for (auto id : memory.keys())
            if (!alive(id)) memory.remove(id);
    };
    prune(originals_);
    prune(lastSnap_);
    prune(memory_);
}

void Snapper::forget(platform::WindowId window) {
    originals_.remove(window);
    memory_.remove(window);
    lastSnap_.remove(window);
}

void Snapper::unsnapIfNeeded(platform::WindowId window, platform::Pid pid, const base::Rect& initial,
                             const base::Rect& current, base::Point dragStart, base::Point cursor,
                             const std::vector<ScreenArea>& screens) {
    if (!isWindowMove(initial, current, dragStart)) return;
    auto record = lastSnap_.get(window);
    if (!record) return;
    // Snapped when the drag began?
    if (!within(initial, record->settled, 24) && !within(initial, record->target, 24)) return;
    // A small nudge keeps the window snapped.
    if (std::hypot(current.x - initial.x, current.y - initial.y) < 16) return;
    auto before = originals_.get(window);
    // Without a frame to go back to, the window keeps its size and merely stops counting as
    // snapped.
    if (!before) {
        lastSnap_.remove(window);
        memory_.remove(window);
        return;
    }
    const base::Rect o = *before;
    if (!sameSize(current.size(), o.size(), 4) && !screens.empty()) {
        // When the pointer is on no display, the first one in the list is used.
        auto hit = ScreenArea::containing(cursor, screens, 1);
        const ScreenArea area = hit ? hit->first : screens.front();
        const base::Rect& v = area.visible;
        const double w = std::min(o.width, v.width), h = std::min(o.height, v.height);
        // Keep the grab point where it was along the width, and at most 52 pt below the top.
        double fx = initial.width > 0 ? std::clamp((dragStart.x - initial.minX()) / initial.width, 0.0, 1.0) : 0.5;
        // A window 720 wide at x 0, grabbed at x 540, gives fx 0.75. Restored to 800 wide with the
        // pointer at 1000, it goes to 1000 - 600 = 400, then is held inside the visible area.
        const double x = std::min(v.maxX() - w, std::max(v.minX(), roundPoint(cursor.x - w * fx)));
        const double grab = std::min(std::max(dragStart.y - initial.minY(), 0.0), std::min(h, 52.0));
        const double y = std::min(v.maxY() - h, std::max(v.minY(), roundPoint(cursor.y - grab)));
        const bool crosses = !within(record->screen, area.frame, 4);
        beginEnhancedUISuppression(pid, std::nullopt);
        setFrame(window, {x, y, w, h}, current, crosses, v);
        endEnhancedUISuppression(pid, enhancedRestoreDelay);
    }
    // Done even when the size already matched, so the next snap remembers the new free frame.
    forget(window);
}

}  // namespace snapping
