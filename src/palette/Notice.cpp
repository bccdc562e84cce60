/*
 * Measures a message, places it on the pointer's screen, hands it to the view and restarts the
 * hide timer, so that a replaced message's timer cannot cut its successor short.
 */
#include "palette/Notice.h"

#include <algorithm>
#include <cmath>

namespace palette {

base::Rect Notice::placement(base::Size size, const base::Rect& v) {
    // On a visible height of 1000 the lift is 120; on 400 the share is only 48, so 56 applies.
    double lift = std::max(v.height * 0.12, 56.0);
    return {v.midX() - size.width / 2, v.maxY() - lift - size.height, size.width, size.height};
}

void Notice::show(const std::string& message) {
    hideTask_.cancel();
    base::Size fitting = view_ ? view_->fittingSize(message) : base::Size{};
    base::Size size{std::max(std::ceil(fitting.width), kMinimumWidth),
                    std::max(std::ceil(fitting.height), kMinimumHeight)};
    auto screens = screens_.screens();
    const platform::Screen* screen = nullptr;
    if (pointer_) {
        auto at = pointer_->location();
        auto under = std::ranges::find_if(screens, [&](const auto& s) { return s.frame.contains(at); });
        if (under != screens.end()) screen = &*under;
    }
    // Also reached when the pointer lies on none of the screens.
    if (!screen && !screens.empty()) screen = &screens.front();
    // Without any screen the notice keeps its last frame.
    if (screen) frame_ = placement(size, screen->visibleFrame);
    // With no screen the old position stays, but the size must still fit the new message.
    frame_.width = size.width;
    frame_.height = size.height;
    visible_ = true;
    message_ = message;
    if (view_) view_->present(message_, frame_);
    hideTask_.after(scheduler_, kShownFor, [this] { hide(); });
}

void Notice::hide() {
    hideTask_.cancel();
    if (visible_ && view_) view_->dismiss();
    visible_ = false;
}

}  // namespace palette
