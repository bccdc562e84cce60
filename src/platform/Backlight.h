#pragma once
// The backlight of the panel built into the machine (a laptop's eDP, LVDS or DSI screen).
#include <optional>

namespace platform {

class Backlight {
public:
    virtual ~Backlight() = default;
    // The brightness from 0 to 100; none without a backlight the system can read.
    virtual std::optional<double> percent() = 0;
    // False when there is no backlight, `percent` is not a finite number from 0 to 100, or the
    // system refused.
    virtual bool setPercent(double percent) = 0;
};

}  // namespace platform
