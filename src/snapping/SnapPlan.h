#pragma once
// What the planner decides and what the engine remembers about a window.
#include <optional>

#include "base/Geometry.h"
#include "snapping/SnapAction.h"

namespace snapping {

// The last snap of a window.
struct SnapRecord {
    std::optional<SnapAction> action;  // none when a custom layout was applied
    base::Rect screen;                 // frame of the display it was snapped on
    base::Rect target;                 // the planned frame
    base::Rect settled;                // the frame read back after the move
    friend bool operator==(const SnapRecord&, const SnapRecord&) = default;
};

// The last maximize of a window, kept while its last snap was a maximize.
struct MaxMemory {
    base::Rect screen;
    base::Rect target;
    base::Rect settled;
    friend bool operator==(const MaxMemory&, const MaxMemory&) = default;
};

struct SnapPlan {
    base::Rect target;
    base::Rect screen;   // frame of the display the window ends on
    base::Rect visible;  // its visible frame; the window is kept inside it
    bool maximize = false;
    bool crossesScreen = false;
    // The action to record: none for a custom layout; for a move to another display the
    // tile carried over, "up" for a carried-over maximize, or "previous"/"next".
    std::optional<SnapAction> action;
    friend bool operator==(const SnapPlan&, const SnapPlan&) = default;
};

}  // namespace snapping
