/*
 * Computes the panel's frame, maps keys to routes and carries them out through the callbacks of
 * the current opening. Dismissing drops those callbacks, so they must be set again for each
 * opening.
 */
#include "palette/Panel.h"

#include <algorithm>
#include <utility>

namespace palette {

namespace {

// X11 keysyms (X11/keysymdef.h) of the keys the panel routes.
constexpr std::uint32_t kEscape = 0xff1b, kReturn = 0xff0d, kKeypadEnter = 0xff8d, kDown = 0xff54, kUp = 0xff52,
                        kLowerN = 0x006e, kUpperN = 0x004e, kLowerP = 0x0070, kUpperP = 0x0050;
constexpr double kShortestPanel = 240, kTallest = 420, kScreenMargin = 32, kSideInset = 12, kBottomInset = 16,
                 kTopShare = 0.14, kTopAtLeast = 48;

}  // namespace

base::Rect panelFrame(std::optional<base::Rect> v) {
    if (!v) return {0, 0, kPanelWidth, kTallest};
    // On a 1920 by 1080 frame at the origin the height is 420, x is 640 and the top lands at
    // 151.2, which is 14 % of 1080.
    double h = std::min(std::max(v->height - kScreenMargin, kShortestPanel), kTallest);
    // On a frame narrower than the panel both terms fall back to the left inset, so the overflow
    // goes to the right.
    double x = std::min(std::max(v->minX() + kSideInset, v->maxX() - kPanelWidth - kSideInset),
                        std::max(v->minX() + kSideInset, v->midX() - kPanelWidth / 2));
    // Measured from the frame's bottom, as the rule reads: the bottom inset wins over the top gap.
    double lift = std::min(std::max(kBottomInset, v->height - h - kBottomInset),
                           std::max(kBottomInset, v->height - h - std::max(kTopShare * v->height, kTopAtLeast)));
    return {x, v->maxY() - lift - h, kPanelWidth, h};
}

KeyRoute routeKey(PanelKey key, bool composing) {
    if (composing) return KeyRoute::none;
    // Without the mask a lock key's bit would defeat the exact comparisons below.
    auto mods = key.flags & platform::modifier::relevantMask;
    bool none = mods == 0, controlOnly = mods == platform::modifier::control;
    switch (key.keysym) {
    case kEscape:
        return none ? KeyRoute::dismiss : KeyRoute::none;
    case kReturn:
    case kKeypadEnter:
        return none ? KeyRoute::confirm : KeyRoute::none;
    case kDown:
        return none ? KeyRoute::moveDown : KeyRoute::none;
    case kUp:
        return none ? KeyRoute::moveUp : KeyRoute::none;
    // Caps Lock gives the upper-case keysym without Shift.
    case kLowerN:
    case kUpperN:
        return controlOnly ? KeyRoute::moveDown : KeyRoute::none;
    case kLowerP:
    case kUpperP:
        return controlOnly ? KeyRoute::moveUp : KeyRoute::none;
    default:
        return KeyRoute::none;
    }
}

bool Panel::handleKey(PanelKey key, bool composing) {
    switch (routeKey(key, composing)) {
    case KeyRoute::none:
        // Unconsumed, so the key is left to the search field.
        return false;
    case KeyRoute::dismiss:
        dismiss();
        break;
    case KeyRoute::confirm:
        if (onConfirm) onConfirm();
        break;
    case KeyRoute::moveDown:
        if (onMove) onMove(+1);
        break;
    case KeyRoute::moveUp:
        if (onMove) onMove(-1);
        break;
    }
    return true;
}

void Panel::dismiss() {
    // Cleared before hiding: if hiding the window causes a focus loss, focusLost finds the panel
    // closed and does not dismiss again.
    visible_ = false;
    if (hideWindow) hideWindow();
    onMove = nullptr;
    onConfirm = nullptr;
    // Taken before the call: a dismissal that the callback itself causes reports nothing.
    auto report = std::exchange(onDismiss, nullptr);
    if (report) report();
}

}  // namespace palette
