#pragma once
// Where the dictation indicator sits on the screen's visible area, centred across it:
// "Top" 14 px under its top, "Center" with its top edge 38 px above the middle, anything else
// ("Bottom") with its bottom edge 80 px above the bottom.
#include <string>
#include <string_view>

#include "base/Geometry.h"

namespace dictation {

inline constexpr double kIndicatorHeight = 38;
inline constexpr double kIndicatorPadding = 28;  // added to the width of what it shows
inline constexpr double kFlashSeconds = 1.8;

base::Rect indicatorFrame(std::string_view placement, const base::Rect& visible, double contentWidth);

// The elapsed time as the indicator writes it: "0:07", "1:05", "10:00".
std::string elapsedText(double seconds);

}  // namespace dictation
