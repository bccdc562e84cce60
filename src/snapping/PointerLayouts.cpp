// The monitor, the router and the lifecycle of the pointer gestures.
#include "snapping/PointerLayouts.h"

#include "platform/Keys.h"

namespace snapping {
namespace {

using platform::PointerEventKind;
using platform::pointerEventBit;

// Bits outside these four are dropped before the held keys are compared, because receive() tests
// for exact equality and a stray flag would spoil the match.
constexpr platform::ModifierFlags heldMask = platform::modifier::shift | platform::modifier::control |
                                             platform::modifier::option | platform::modifier::command;

// The keys to hold for moving under the pointer, from their stored symbols (U+2303 Ctrl,
// U+2325 Alt, U+2318 Super); Shift never counts.
platform::ModifierFlags requiredKeys(const std::string& symbols) {
    // Other characters and the order of the symbols do not matter. With none of the three the
    // result is 0, which receive() treats as no modifier gesture, not as one that needs no keys.
    platform::ModifierFlags k = 0;
    if (symbols.find("\u2303") != std::string::npos) k |= platform::modifier::control;
    if (symbols.find("\u2325") != std::string::npos) k |= platform::modifier::option;
    if (symbols.find("\u2318") != std::string::npos) k |= platform::modifier::command;
    return k;
}

}  // namespace

PointerLayouts::PointerLayouts(PointerLayoutsNeeds needs, base::Scheduler& scheduler, Snapper& snapper,
                               Snapper::LayoutsSource layouts, DropPreview* preview, LayoutMenuPopup menu)
    : needs_(needs),
      scheduler_(scheduler),
      snapper_(snapper),
      layouts_(std::move(layouts)),
      preview_(preview),
      menu_(std::move(menu)) {
    // These observers last as long as the object; the pointer monitor waits for configure().
    installLifecycleObservers();
}

PointerLayouts::~PointerLayouts() {
    // The callbacks capture this, so each registration is taken back here. A token of 0 means
    // nothing was registered.
    if (monitor_ && needs_.pointerMonitor) needs_.pointerMonitor->unwatch(monitor_);
    if (escapeMonitor_ && needs_.pointerMonitor) needs_.pointerMonitor->unwatch(escapeMonitor_);
    if (lifecycleObserver_ && needs_.workspaceEvents) needs_.workspaceEvents->unsubscribe(lifecycleObserver_);
    if (sleepObserver_ && needs_.sessionEvents) needs_.sessionEvents->unsubscribe(sleepObserver_);
    if (screensObserver_ && needs_.displayOutputs) needs_.displayOutputs->unwatch(screensObserver_);
}

std::uint32_t PointerLayouts::eventMask(const Layouts& l) {
    std::uint32_t mask = 0;
    // Kinds add up over the enabled gestures: with only modifiers on, the mask is Moved and
    // FlagsChanged. With all gestures off it stays 0, which configure() takes as a reason to
    // install no monitor.
    if (l.drag || !l.doubleClick.empty())
        mask |= pointerEventBit(PointerEventKind::LeftDown) | pointerEventBit(PointerEventKind::LeftUp) |
                pointerEventBit(PointerEventKind::LeftDragged);
    // The presses are needed here too, because receive() cancels a waiting hover when one arrives.
    if (l.hoverGreen.value_or(false))
        mask |= pointerEventBit(PointerEventKind::LeftDown) | pointerEventBit(PointerEventKind::RightDown) |
                pointerEventBit(PointerEventKind::Moved);
    if (l.modifiers) mask |= pointerEventBit(PointerEventKind::Moved) | pointerEventBit(PointerEventKind::FlagsChanged);
    if (!l.green.empty() || !l.yellow.empty() || !l.red.empty()) mask |= pointerEventBit(PointerEventKind::RightDown);
    return mask;
}

void PointerLayouts::configure(const Layouts& layouts) {
    auto* monitor = needs_.pointerMonitor;
    // The mask is fixed when watching starts, so new settings need a new monitor. Removing the old
    // one first keeps repeated calls from stacking monitors.
    if (monitor_ && monitor) monitor->unwatch(monitor_);
    monitor_ = 0;
    // This comes before the early returns, so a gesture begun under the old settings ends even
    // when no new monitor follows.
    cancelActiveInteraction();
    const std::uint32_t mask = eventMask(layouts);
    if (!mask || !monitor) return;
    // Without trust nothing is installed; the next configure after the grant installs it.
    if (!needs_.trust || !needs_.trust->isTrusted()) return;
    monitor_ = monitor->watch(mask, [this](const platform::PointerEvent& e) { receive(e); });
}

void PointerLayouts::installLifecycleObservers() {
    // Sleep and wake come from the session (logind), screen changes from the display outputs
    // (RandR): a drag held across either would drop onto frames that no longer exist.
    if (needs_.sessionEvents && !sleepObserver_)
        sleepObserver_ = needs_.sessionEvents->subscribe({platform::SessionEvent::WillSleep, platform::SessionEvent::DidWake},
                                                          [this](platform::SessionEvent) { cancelActiveInteraction(); });
    if (needs_.displayOutputs && !screensObserver_)
        screensObserver_ = needs_.displayOutputs->watch([this] { cancelActiveInteraction(); });
    // Each token is tested before subscribing, so a second call adds no duplicate observer.
    if (lifecycleObserver_ || !needs_.workspaceEvents) return;
    lifecycleObserver_ = needs_.workspaceEvents->subscribe([this](const platform::WorkspaceEvent& e) {
        using K = platform::WorkspaceEventKind;
        switch (e.kind) {
            case K::DidWake:
            case K::WillSleep:
            case K::DesktopChanged:
                cancelActiveInteraction();
                break;
            case K::AppActivated:
                // Another application came to the front: the dragged one was deactivated.
                if (activeDragPID_ && e.pid != *activeDragPID_) cancelActiveInteraction();
                break;
            default:
                break;
        }
    });
}

void PointerLayouts::receive(const platform::PointerEvent& event) {
    // Settings are read afresh for each event and copied into the queued work, so one sample is
    // handled with one consistent record.
    const Layouts settings = layouts_ ? layouts_() : Layouts();
    const auto kind = event.kind;

    if (kind == PointerEventKind::FlagsChanged) {
        // Any change of the modifier keys ends a modifier move or resize.
        pendingMotion_.reset();
        // Shift counts as a change as well: pressing it during a move ends the move, and the next
        // Moved event with the right keys starts a resize.
        if (motionActive_) {
            motionActive_ = false;
            endMotionOnQueue();
        }
        return;
    }

    const auto areas = screenAreas(needs_.screens);
    if (areas.empty()) return;
    const base::Point p = event.location;
    const platform::ModifierFlags held = event.modifiers & heldMask;

    bool toMotion = false;
    if (settings.hoverGreen.value_or(false) && kind == PointerEventKind::Moved && held == 0) {
        scheduleHover(p);
        // The event still goes on to the motion branch, so that a move made with no keys held can
        // end a running modifier gesture.
        toMotion = true;
    } else {
        // Whatever is not a plain move without modifiers means the pointer is no longer resting,
        // so the waiting hover is dropped.
        if (settings.hoverGreen.value_or(false)) {
            hover_.cancel();
            hoverLast_.reset();
        }
        // With drag and double click both off, a left press was only wanted for cancelling the
        // hover above.
        if (kind == PointerEventKind::LeftDown && !settings.drag && settings.doubleClick.empty()) return;
        toMotion = kind == PointerEventKind::Moved;
    }

    if (toMotion) {
        if (!settings.modifiers) return;
        const platform::ModifierFlags required = requiredKeys(settings.pointerKeys);
        // Shift selects resizing and other extra keys prevent a match. If Ctrl and Alt are
        // required, Ctrl+Alt moves, Ctrl+Alt+Shift resizes and Ctrl+Alt+Super does neither.
        if (required && (held == required || held == (required | platform::modifier::shift))) {
            motionActive_ = true;
            pendingMotion_ = PendingMotion{p, (held & platform::modifier::shift) != 0, settings};
            // While a drain is busy, a new sample just replaces the waiting one, so slow window
            // calls skip intermediate points instead of piling up.
            if (!motionBusy_) drainMotion();
        } else if (motionActive_) {
            motionActive_ = false;
            pendingMotion_.reset();
            endMotionOnQueue();
        }
        return;
    }

    if (kind == PointerEventKind::LeftDown || kind == PointerEventKind::RightDown) {
        // Raised before the token is captured below, so the token belongs to this press. A
        // release, a cancel or another press raises it again, which marks work holding the older
        // value as stale.
        ++gesture_;
        pendingDrag_.reset();
        activeDragPID_.reset();
        hideOverlay();
        const bool right = kind == PointerEventKind::RightDown;
        // Exactly 2, so the third click of a triple click is not taken as another double click.
        const bool doubleClick = event.clickCount == 2;
        if (right || doubleClick || settings.drag) {
            snapper_.queue().async([this, p, settings, right, doubleClick, areas, token = gesture_] {
                pressProbe(p, settings, right, doubleClick, areas, token);
            });
        }
        return;
    }

    // The double-click setting also brings in LeftUp and LeftDragged, which have no use without
    // drag.
    if (!settings.drag) return;

    if (kind == PointerEventKind::LeftUp) {
        // Previews still under way for this drag become stale before the drop is handled. The
        // point and areas go to release() as arguments, since the pending sample is cleared here.
        ++gesture_;
        pendingDrag_.reset();
        activeDragPID_.reset();
        hideOverlay();
        release(p, settings, areas);
        return;
    }

    if (kind == PointerEventKind::LeftDragged) {
        // Only the newest drag position is kept. It carries the current gesture number, which ties
        // the sample to the press that began the drag.
        pendingDrag_ = PendingDrag{p, gesture_, areas, settings};
        if (!dragBusy_) drainDragPreview();
    }
}

void PointerLayouts::cancelActiveInteraction() {
    hover_.cancel();
    hoverLast_.reset();
    ++gesture_;
    pendingDrag_.reset();
    pendingMotion_.reset();
    motionActive_ = false;
    activeDragPID_.reset();
    hideOverlay();
    // The main-thread state is cleared at once, but these fields belong to the snap queue and may
    // only be touched there.
    snapper_.queue().async([this] {
        drag_.reset();
        lastMotionFrame_.reset();
        if (motion_) {
            // The process id is copied out first because the reset destroys the value it is read
            // from. Without a motion there is no suppression to end.
            const platform::Pid pid = motion_->pid;
            motion_.reset();
            snapper_.endEnhancedUISuppression(pid, Snapper::enhancedRestoreDelay);
        }
    });
}

void PointerLayouts::hideOverlay() {
    removeEscapeMonitor();
    overlayVisible_ = false;
    // Forgetting the target and window makes the next highlight() take the path that calls
    // appear() instead of moving a hidden preview.
    lastOverlayTarget_.reset();
    lastOverlayWindowID_ = 0;
    if (preview_) preview_->disappear();
}

void PointerLayouts::highlight(const base::Rect& rect, const std::string& color, platform::WindowId below) {
    // "None" switches the preview off; dropping still snaps.
    if (color == "None") {
        hideOverlay();
        return;
    }
    const Layouts settings = layouts_ ? layouts_() : Layouts();
    PreviewStyle style;
    style.color = color;
    style.cornerRadius = settings.previewRadius.value_or(12);
    // The setting is a percentage: the default 16 becomes an alpha of 0.16.
    style.fillAlpha = settings.previewOpacity.value_or(16) / 100.0;
    style.borderWidth = settings.previewStroke.value_or(2);
    if (preview_) preview_->setStyle(style);
    installEscapeMonitor();
    // Drag samples often repeat the same target, so a visible preview is reordered or moved only
    // when the window below or the rectangle has changed.
    if (overlayVisible_) {
        if (below != lastOverlayWindowID_) {
            lastOverlayWindowID_ = below;
            if (preview_) preview_->orderBelow(below);
        }
        if (!lastOverlayTarget_ || !(*lastOverlayTarget_ == rect)) {
            lastOverlayTarget_ = rect;
            if (preview_) preview_->moveTo(rect);
        }
        return;
    }
    overlayVisible_ = true;
    lastOverlayTarget_ = rect;
    lastOverlayWindowID_ = below;
    if (preview_) preview_->appear(rect, below);
}

void PointerLayouts::installEscapeMonitor() {
    // highlight() calls this for each coloured target, so an installed monitor is kept.
    if (escapeMonitor_ || !needs_.pointerMonitor) return;
    escapeMonitor_ = needs_.pointerMonitor->watch(pointerEventBit(PointerEventKind::KeyDown),
                                                    [this](const platform::PointerEvent& e) {
                                                        // The cancel hides the overlay, which unwatches this
                                                        // same monitor while its callback is still running.
                                                        if (e.keyCode == platform::key::escape)
                                                            cancelActiveInteraction();
                                                    });
}

void PointerLayouts::removeEscapeMonitor() {
    if (!escapeMonitor_) return;
    if (needs_.pointerMonitor) needs_.pointerMonitor->unwatch(escapeMonitor_);
    // Back to 0, so that the next highlight() can install the monitor again.
    escapeMonitor_ = 0;
}

}  // namespace snapping
