// Moving and resizing the window under the pointer while the configured modifier keys are
// held. Every step works from the start of the motion, so dropped samples add no error.
#include <algorithm>
#include <cmath>

#include "snapping/PointerLayouts.h"

namespace snapping {

// Takes the one waiting sample and runs its step on the snapper's queue. The finished step posts
// back through the scheduler, which clears the busy flag and takes up a sample that has arrived
// meanwhile, provided the motion is still active.
void PointerLayouts::drainMotion() {
    if (!pendingMotion_) return;
    PendingMotion sample = std::move(*pendingMotion_);
    pendingMotion_.reset();
    motionBusy_ = true;
    snapper_.queue().async([this, sample = std::move(sample)] {
        motionStep(sample);
        scheduler_.post([this] {
            motionBusy_ = false;
            if (motionActive_ && pendingMotion_) drainMotion();
        });
    });
}

void PointerLayouts::endMotionOnQueue() {
    snapper_.queue().async([this] { endMotion(); });
}

void PointerLayouts::endMotion() {
    lastMotionFrame_.reset();
    if (!motion_) return;
    // Copied first, because the reset below destroys the hit it is read from.
    const platform::Pid pid = motion_->pid;
    motion_.reset();
    snapper_.endEnhancedUISuppression(pid, Snapper::enhancedRestoreDelay);
}

void PointerLayouts::motionStep(const PendingMotion& s) {
    auto& windows = needs_.windows;
    if (motion_ && motion_->resize != s.resize) endMotion();  // Shift changed: a new motion

    if (!motion_) {
        if (auto probe = hit(s.point, s.settings, s.resize)) {
            auto traits = windows.traits(probe->hit.window);
            // If the window cannot be moved, or sized when resizing, motion_ stays empty and the
            // next sample probes again.
            if (traits && traits->positionSettable && (!s.resize || traits->sizeSettable)) {
                motion_ = probe->hit;
                lastMotionFrame_ = probe->hit.initial;
                snapper_.beginEnhancedUISuppression(probe->hit.pid, std::nullopt);
            }
        }
    }
    if (!motion_) return;

    const base::Rect i = motion_->initial;
    const base::Point o = motion_->origin;
    const double dx = s.point.x - o.x, dy = s.point.y - o.y;
    if (!motion_->resize) {
        base::Point to{i.minX() + dx, i.minY() + dy};
        windows.setPosition(motion_->window, to);
        lastMotionFrame_ = base::Rect{to.x, to.y, i.width, i.height};
        return;
    }
    // Resize from the corner nearest the grab; the opposite edges stay.
    double x, w, y, h;
    // Grabbed left of the middle, the right edge is fixed. A window at x 100, width 400, grabbed
    // at 150 and dragged by 30 gets width 370 and x = 500 - 370 = 130. Taking x from the limited
    // width keeps that edge in place at the minimum too.
    if (o.x < i.midX()) {
        w = std::max(i.width - dx, minimumWidth);
        x = i.maxX() - w;
    } else {
        x = i.minX();
        w = std::max(i.width + dx, minimumWidth);
    }
    if (o.y < i.midY()) {
        h = std::max(i.height - dy, minimumHeight);
        y = i.maxY() - h;
    } else {
        y = i.minY();
        h = std::max(i.height + dy, minimumHeight);
    }
    const base::Rect previous = lastMotionFrame_.value_or(i);
    if (std::abs(x - previous.minX()) < 0.5 && std::abs(y - previous.minY()) < 0.5) {
        windows.setSize(motion_->window, {w, h});
    } else if (w < previous.width || h < previous.height) {
        windows.setSize(motion_->window, {w, h});
        windows.setPosition(motion_->window, {x, y});
    } else {
        windows.setPosition(motion_->window, {x, y});
        windows.setSize(motion_->window, {w, h});
    }
    // Remembers the frame asked for, not one read back from the window.
    lastMotionFrame_ = base::Rect{x, y, w, h};
}

}  // namespace snapping
