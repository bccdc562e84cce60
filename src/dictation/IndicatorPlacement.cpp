/*
 * Works out the indicator's rectangle and its elapsed-time text; y grows downwards, so a bottom
 * edge is the top plus the height.
 */
#include "dictation/IndicatorPlacement.h"

#include <cmath>
#include <fmt/format.h>

namespace dictation {

base::Rect indicatorFrame(std::string_view placement, const base::Rect& visible, double contentWidth) {
    const double width = std::ceil(contentWidth) + kIndicatorPadding;
    double top;
    if (placement == "Top") {
        top = visible.minY() + 14;
    } else if (placement == "Center") {
        top = visible.midY() - kIndicatorHeight;
    } else {
        top = visible.maxY() - 80 - kIndicatorHeight;
    }
    return {visible.midX() - width / 2, top, width, kIndicatorHeight};
}

std::string elapsedText(double seconds) {
    // Rounds down and clamps at zero: 65.9 becomes 65 and reads "1:05", -2 reads "0:00".
    auto whole = static_cast<long>(std::max(0.0, std::floor(seconds)));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

}  // namespace dictation
