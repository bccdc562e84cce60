#pragma once
// The displays, in top-left coordinates with y growing downwards from the first display.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace platform {

struct Screen {
    std::uint32_t id = 0;  // stable while the display stays connected
    std::string name;
    base::Rect frame;
    base::Rect visibleFrame;  // the work area: without panels and docks
    double scale = 1;
    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // The first is the primary display.
    virtual std::vector<Screen> screens() const = 0;
};

}  // namespace platform
