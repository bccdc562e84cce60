#pragma once
// A backlight a test turns on, reads and makes refuse.
#include <cmath>

#include "platform/Backlight.h"

namespace platform::sim {

class SimBacklight final : public Backlight {
public:
    std::optional<double> level;  // none: the machine has no backlight
    bool refuses = false;
    int sets = 0;

    std::optional<double> percent() override { return level; }
    bool setPercent(double percent) override {
        if (!level || refuses || !std::isfinite(percent) || percent < 0 || percent > 100) return false;
        ++sets;
        level = percent;
        return true;
    }
};

}  // namespace platform::sim
