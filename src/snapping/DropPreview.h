#pragma once
// The drop preview as the gesture logic drives it; the Qt panel in ui/ draws it.
#include <string>

#include "base/Geometry.h"
#include "platform/Windows.h"

namespace snapping {

struct PreviewStyle {
    std::string color;         // "Green", "Orange", or anything else for the accent colour
    double cornerRadius = 12;
    double fillAlpha = 0.16;
    double borderAlpha = 0.72;
    double borderWidth = 2;
    friend bool operator==(const PreviewStyle&, const PreviewStyle&) = default;
};

class DropPreview {
public:
    // Alpha the preview fades in to, and the two animation lengths in seconds.
    static constexpr double shownAlpha = 0.82;
    static constexpr double fadeInSeconds = 0.11;
    static constexpr double moveSeconds = 0.1;

    virtual ~DropPreview() = default;
    virtual void setStyle(const PreviewStyle& style) = 0;
    // First show: placed at `frame` (top-left coordinates) at alpha 0, ordered just below
    // `below` (0: floating above every window), then faded in.
    virtual void appear(const base::Rect& frame, platform::WindowId below) = 0;
    // Already shown: animate to `frame`.
    virtual void moveTo(const base::Rect& frame) = 0;
    virtual void orderBelow(platform::WindowId below) = 0;
    virtual void disappear() = 0;
};

}  // namespace snapping
