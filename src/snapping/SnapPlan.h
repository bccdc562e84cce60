#pragma once
// What the planner decides and what the engine remembers about a window.
#include <optional>
#include <vector>

#include "base/Geometry.h"
#include "platform/Apps.h"
#include "platform/Windows.h"
#include "snapping/ScreenArea.h"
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

struct Zone;

// What the planner is asked: where `action` (or `zone`, which takes precedence) puts a window
// now at `current` on these displays, given what is remembered of it.
struct PlanInput {
    SnapAction action = SnapAction::left;
    base::Rect current;
    const std::vector<ScreenArea>& screens;
    std::optional<MaxMemory> prior;
    const Zone* zone = nullptr;
    int gap = 0;
    // The display to plan on (its frame) instead of the window's own.
    std::optional<base::Rect> targetScreen;
    // The window's frame before its first snap, when known.
    std::optional<base::Rect> original;
    // A repeated half cycles through two thirds and one third.
    bool cycleRepeated = false;
    std::optional<SnapRecord> lastSnap;
};

// One snap the engine carries out on the snap queue.
struct SnapRequest {
    SnapAction action = SnapAction::left;
    platform::Pid pid = 0;
    const Zone* zone = nullptr;  // takes precedence over the action
    int gap = 0;
    // The window to move; else the focused window of `targetPid` (when given) or of `pid`.
    std::optional<platform::WindowId> window;
    std::optional<base::Rect> targetScreen;
    // Remembered as the window's frame before its first snap when it has none yet (else its
    // current frame is).
    std::optional<base::Rect> original;
    std::optional<platform::Pid> targetPid;
    bool cycleRepeated = false;
};

}  // namespace snapping
