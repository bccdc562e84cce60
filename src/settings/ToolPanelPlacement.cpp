/*
 * Computes a panel's origin, clamping each axis on its own, and maps a key press to a digit from 1
 * to 9.
 */
#include "settings/ToolPanelPlacement.h"

#include <algorithm>

namespace settings {

base::Point toolPanelOrigin(const base::Rect& v, double w, double h) {
    constexpr double margin = 12;
    double x = std::max(v.minX() + margin, std::min(v.maxX() - w - margin, v.midX() - w / 2));
    double raise = std::min(v.height * 0.06, 40.0);
    // Height above the frame's bottom edge, as measured upwards; the bottom margin wins last.
    double fromBottom = std::max(margin, std::min(v.height - h - margin, v.height / 2 - h / 2 + raise));
    // Turns the upward distance into a top edge: a 400-high panel on a 1000-high frame at y 0 gets
    // raise 40, fromBottom 340 and so y 260.
    return {x, v.maxY() - fromBottom - h};
}

std::optional<int> quickSelectDigit(std::string_view chars, platform::KeyCode code) {
    if (chars.size() == 1 && chars[0] >= '1' && chars[0] <= '9') return chars[0] - '0';
    // The codes do not follow digit order (23 is 5, 22 is 6), hence a table.
    switch (code) {
    case 18: return 1;
    case 19: return 2;
    case 20: return 3;
    case 21: return 4;
    case 23: return 5;
    case 22: return 6;
    case 26: return 7;
    case 28: return 8;
    case 25: return 9;
    default: return std::nullopt;
    }
}

}  // namespace settings
