#pragma once
// The snapping engine: the moves of other applications' windows through platform::Windows,
// as the planner (`SnapPlanner`) places them on the tile grid (`TileGrid`).
//
// The per-window memories, the enhanced-interface holds and every window read and write
// belong to the snap queue ("larkspin.snap"); `perform` is the main-thread entry point
// that hands a snap to that queue by value.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "base/Geometry.h"
#include "base/Scheduler.h"
#include "base/SerialQueue.h"
#include "platform/Apps.h"
#include "platform/Screens.h"
#include "platform/Windows.h"
#include "snapping/BoundedLRU.h"
#include "snapping/Layouts.h"
#include "snapping/ScreenArea.h"
#include "snapping/SnapAction.h"
#include "snapping/SnapPlan.h"

namespace snapping {

// What one read of a window gives.
struct WindowInspection {
    base::Rect frame;
    bool fullScreen = false;
    platform::WindowRole role = platform::WindowRole::standard;
    bool positionSettable = false;
    bool sizeSettable = false;
};

class Snapper {
public:
    static constexpr std::size_t memoryCapacity = 128;
    static constexpr const char* queueName = "larkspin.snap";
    // How long an application's enhanced interface stays off after its last move.
    static constexpr base::Duration enhancedRestoreDelay = std::chrono::milliseconds(80);

    using LayoutsSource = std::function<Layouts()>;

    // `scheduler` carries the delayed restores of the enhanced interface; without one (a
    // single snap from the command line) they happen at once. `layouts` gives the current
    // settings record on the main thread.
    Snapper(platform::Windows& windows, platform::Apps& apps, platform::Screens& screens, base::Scheduler* scheduler,
            base::SerialQueue& queue, LayoutsSource layouts);
    ~Snapper();
    Snapper(const Snapper&) = delete;
    Snapper& operator=(const Snapper&) = delete;

    // ---- Main thread ----

    // Snaps the focused window of the front application (or of `targetPid`) to a snap
    // action or custom layout identifier, later, on the snap queue. Excluded applications,
    // this program and identifiers that name nothing are ignored.
    void perform(std::string_view identifier, std::optional<platform::Pid> targetPid = std::nullopt);

    // ---- Snap queue ----

    // One complete snap on these displays; true when a plan was applied to the window.
    bool snap(const SnapRequest& request, const std::vector<ScreenArea>& screens);

    std::optional<WindowInspection> inspectWindow(platform::WindowId window) const;
    std::optional<base::Rect> frame(platform::WindowId window) const;
    // Writes `target` in an order that never leaves a shrinking window hanging off a
    // display, reads back and corrects, then keeps it inside `bounds`. Gives the frame the
    // window ended with.
    base::Rect setFrame(platform::WindowId window, const base::Rect& target, const base::Rect& from,
                        bool crossesScreen, std::optional<base::Rect> bounds);

    void beginEnhancedUISuppression(platform::Pid pid, std::optional<bool> knownEnhanced);
    void endEnhancedUISuppression(platform::Pid pid, base::Duration delay);
    void pruneCachesIfNeeded();

    // The drag-away restore: a window that was snapped when a drag began and was carried
    // at least 16 pt gets its size from before the snap back under the pointer.
    void unsnapIfNeeded(platform::WindowId window, platform::Pid pid, const base::Rect& initial,
                        const base::Rect& current, base::Point dragStart, base::Point cursor,
                        const std::vector<ScreenArea>& screens);

    std::optional<MaxMemory> priorMemory(platform::WindowId window) const { return memory_.get(window); }

    // The memories, for the pointer code on the snap queue and for tests.
    BoundedLRU<platform::WindowId, base::Rect>& originals() { return originals_; }
    BoundedLRU<platform::WindowId, SnapRecord>& lastSnaps() { return lastSnap_; }
    BoundedLRU<platform::WindowId, MaxMemory>& maxMemory() { return memory_; }
    // Processes whose enhanced interface is off, with the number of moves holding it.
    std::map<platform::Pid, int> enhancedHolds() const;

    base::SerialQueue& queue() { return queue_; }

private:
    struct EnhancedUISuppression {
        int activeHolds = 0;
        std::uint64_t restoreWork = 0;  // generation of the pending delayed restore; 0 = none
    };
    void restoreEnhanced(platform::Pid pid);
    void forget(platform::WindowId window);

    platform::Windows& windows_;
    platform::Apps& apps_;
    platform::Screens& screens_;
    base::Scheduler* scheduler_;
    base::SerialQueue& queue_;
    LayoutsSource layouts_;

    BoundedLRU<platform::WindowId, base::Rect> originals_{memoryCapacity};
    BoundedLRU<platform::WindowId, SnapRecord> lastSnap_{memoryCapacity};
    BoundedLRU<platform::WindowId, MaxMemory> memory_{memoryCapacity};
    std::map<platform::Pid, EnhancedUISuppression> enhancedSuppressions_;
    std::uint64_t nextRestoreWork_ = 0;
};

}  // namespace snapping
