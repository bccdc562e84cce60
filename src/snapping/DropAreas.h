#pragma once
// Which action a drag released at a point means, by a layouts record: a custom drop area, a
// corner or an edge.
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "snapping/Layouts.h"

namespace snapping {

class DropAreas {
public:
    // The record must outlive this.
    explicit DropAreas(const Layouts& layouts) : layouts_(layouts) {}

    // The action a drag released at `point` means. `frame` is the display under the point,
    // `visible` its visible frame, `displayIndex` its number in display order counted from 1.
    std::optional<std::string> actionAt(base::Point point, const base::Rect& frame, std::optional<base::Rect> visible,
                                        std::optional<int> displayIndex) const;

private:
    const Layouts& layouts_;
};

}  // namespace snapping
