#pragma once
// The planner: where a window goes for an action or a custom layout. A pure function of its
// inputs, on any thread; the engine gathers them and applies the result.
#include <optional>
#include <vector>

#include "snapping/SnapAction.h"
#include "snapping/SnapPlan.h"

namespace snapping {

class SnapPlanner {
public:
    // Where a window goes; none when there is nothing to do.
    static std::optional<SnapPlan> plan(const PlanInput& input);
    // The sequence a repeated action cycles through; empty when it does not cycle.
    static const std::vector<SnapAction>& cycleSequence(SnapAction action);
};

}  // namespace snapping
