#pragma once
// The tile grid: each tile action takes cells of an n-by-n division of the visible frame,
// with the gap around and between cells. Pure; any thread.
#include <array>
#include <optional>

#include "base/Geometry.h"
#include "snapping/ScreenArea.h"
#include "snapping/SnapAction.h"

namespace snapping {

class TileGrid {
public:
    // The 18 tiles a frame is matched against, in matching order (every tile but "up").
    static const std::array<SnapAction, 18>& matchableTiles();
    // The action's tile in a visible frame with the gap; none for "down", "center",
    // "previous", "next" and "restore".
    static std::optional<base::Rect> tileRect(SnapAction action, const base::Rect& visible, int gap);
    // Whether `frame` counts as the maximized tile of `visible`.
    static bool isMaximized(const base::Rect& frame, const base::Rect& visible, int gap);
};

}  // namespace snapping
