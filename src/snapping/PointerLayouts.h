#pragma once
// The pointer gestures: dragging a window to a screen edge or drop area with a live
// preview, moving and resizing with modifier keys, title-bar double clicks, right presses
// and resting on window buttons. One global monitor observes other applications' events
// and never swallows them.
//
// Main-thread state lives in this object; `drag`, `motion` and `lastMotionFrame` belong to
// the snap queue, where every window read and write of a gesture runs.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Scheduler.h"
#include "platform/Apps.h"
#include "platform/DisplayOutputs.h"
#include "platform/PointerMonitor.h"
#include "platform/Screens.h"
#include "platform/SessionEvents.h"
#include "platform/Trust.h"
#include "platform/Windows.h"
#include "platform/WorkspaceEvents.h"
#include "snapping/DropPreview.h"
#include "snapping/Layouts.h"
#include "snapping/ScreenArea.h"
#include "snapping/Snapper.h"

namespace snapping {

// The window under the pointer.
struct Hit {
    platform::WindowId window = 0;
    platform::Pid pid = 0;
    std::optional<std::string> bundle;
    base::Rect initial;  // its frame when probed
    base::Point origin;  // the pointer position of the probe
    bool resize = false;
    bool adoptedTabTear = false;  // replaced the pressed window: a tab was torn out of it
    friend bool operator==(const Hit&, const Hit&) = default;
};

// The platform interfaces the pointer gestures use.
struct PointerLayoutsNeeds {
    platform::Windows& windows;
    platform::Apps& apps;
    platform::Screens& screens;
    platform::PointerMonitor* pointerMonitor = nullptr;  // absent: no gestures
    platform::Trust* trust = nullptr;                    // absent: never trusted, so no gestures
    // What ends a drag in progress: desktop changes and another application coming to the
    // front, sleep and wake, screen changes. Each may be absent; its notices then never come.
    platform::WorkspaceEvents* workspaceEvents = nullptr;
    platform::SessionEvents* sessionEvents = nullptr;
    platform::DisplayOutputs* displayOutputs = nullptr;
};

struct HitResult {
    Hit hit;
    platform::ElementRole element = platform::ElementRole::other;  // under the pointer
};

class PointerLayouts {
public:
    // Shows the layout menu at the pointer and returns when it closes; the handler gets the
    // chosen identifier.
    using LayoutMenuPopup = std::function<void(std::function<void(const std::string&)> chosen)>;

    static constexpr base::Duration hoverRest = std::chrono::milliseconds(280);
    static constexpr double titleBarBand = 52;
    static constexpr double hoverJitter = 3;
    static constexpr double minimumWidth = 120;
    static constexpr double minimumHeight = 90;

    PointerLayouts(PointerLayoutsNeeds needs, base::Scheduler& scheduler, Snapper& snapper,
                   Snapper::LayoutsSource layouts, DropPreview* preview = nullptr, LayoutMenuPopup menu = {});
    ~PointerLayouts();
    PointerLayouts(const PointerLayouts&) = delete;
    PointerLayouts& operator=(const PointerLayouts&) = delete;

    // Installs, replaces or removes the monitor for these settings; a record whose
    // gestures are all off removes it.
    void configure(const Layouts& layouts);
    void receive(const platform::PointerEvent& event);
    void cancelActiveInteraction();
    void hideOverlay();
    void installLifecycleObservers();

    // The event kinds the enabled gestures need.
    static std::uint32_t eventMask(const Layouts& layouts);

    // ---- Probes (snap queue) ----
    std::optional<HitResult> hit(base::Point point, const Layouts& settings, bool resize) const;
    std::optional<Hit> resolveDraggedHit(base::Point point, const Layouts& settings);
    // ---- Main thread ----
    bool hasWindowControlNear(base::Point point) const;
    void highlight(const base::Rect& rect, const std::string& color, platform::WindowId below);

    // State, for tests and the views.
    bool monitoring() const { return monitor_ != 0; }
    bool overlayVisible() const { return overlayVisible_; }
    std::optional<base::Rect> lastOverlayTarget() const { return lastOverlayTarget_; }
    bool escapeMonitorInstalled() const { return escapeMonitor_ != 0; }
    std::optional<platform::Pid> activeDragPID() const { return activeDragPID_; }
    bool motionActive() const { return motionActive_; }
    std::uint64_t gesture() const { return gesture_; }

private:
    struct PendingMotion {
        base::Point point;
        bool resize = false;
        Layouts settings;
    };
    struct PendingDrag {
        base::Point point;
        std::uint64_t token = 0;
        std::vector<ScreenArea> areas;
        Layouts settings;
    };

    void scheduleHover(base::Point point);
    void hoverFired(base::Point point);
    void drainMotion();
    void drainDragPreview();
    void release(base::Point point, const Layouts& settings, const std::vector<ScreenArea>& areas);
    void installEscapeMonitor();
    void removeEscapeMonitor();
    void endMotionOnQueue();

    // Snap queue.
    void pressProbe(base::Point p, const Layouts& settings, bool right, bool doubleClick,
                    const std::vector<ScreenArea>& areas, std::uint64_t token);
    void applyGestureAction(const std::string& identifier, const Hit& hit, const Layouts& settings,
                            const std::vector<ScreenArea>& areas);
    std::optional<std::pair<base::Rect, platform::WindowId>> previewTarget(base::Point clamped,
                                                                           const PendingDrag& sample,
                                                                           const std::string& id,
                                                                           const base::Rect& areaFrame);
    void releaseSnap(base::Point clamped, const Layouts& settings, const std::string& id,
                     const std::vector<ScreenArea>& areas, const base::Rect& areaFrame);
    void dragAway(base::Point cursor, const std::vector<ScreenArea>& areas);
    void motionStep(const PendingMotion& sample);
    void endMotion();

    PointerLayoutsNeeds needs_;
    base::Scheduler& scheduler_;
    Snapper& snapper_;
    Snapper::LayoutsSource layouts_;
    DropPreview* preview_;
    LayoutMenuPopup menu_;

    // Main thread.
    platform::PointerMonitor::Token monitor_ = 0;
    platform::PointerMonitor::Token escapeMonitor_ = 0;
    std::uint64_t lifecycleObserver_ = 0;
    std::uint64_t sleepObserver_ = 0;
    std::uint64_t screensObserver_ = 0;
    base::ScheduledTask hover_;
    std::optional<base::Point> hoverLast_;
    bool hoverBusy_ = false;
    bool overlayVisible_ = false;
    std::optional<base::Rect> lastOverlayTarget_;
    platform::WindowId lastOverlayWindowID_ = 0;
    std::uint64_t gesture_ = 0;
    bool dragBusy_ = false;
    std::optional<platform::Pid> activeDragPID_;
    std::optional<PendingDrag> pendingDrag_;
    bool motionBusy_ = false;
    bool motionActive_ = false;
    std::optional<PendingMotion> pendingMotion_;

    // Snap queue.
    std::optional<Hit> drag_;
    std::optional<Hit> motion_;
    std::optional<base::Rect> lastMotionFrame_;
};

}  // namespace snapping
