#pragma once
// Pure tests on window frames that the pointer gestures and the engine share.
#include <vector>

#include "base/Geometry.h"

namespace snapping {

// Whether a window whose frame went from `initial` to `current`, grabbed at `dragStart`,
// was moved rather than resized from its left or top edge, or left alone.
bool isWindowMove(const base::Rect& initial, const base::Rect& current, base::Point dragStart);

// Whether `point` lies in the top-left corner box (at most 110 by 50 pt) of any of the
// windows, where their buttons sit.
bool isNearTopLeftWindowControls(base::Point point, const std::vector<base::Rect>& windowBounds);

}  // namespace snapping
