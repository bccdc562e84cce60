#pragma once
// Darkens whole screens without a window over them: X11 cannot blend a translucent shade
// without a compositor, so each screen's colour ramp is scaled down instead. The picture is
// the same, clicks go through and screenshots leave it out. The ramp a screen had before it
// was first darkened is kept outside the process, so a later start puts it back after a crash.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace platform {

struct DimmableScreen {
    std::uint32_t id = 0;    // stable while the screen stays connected
    std::string connector;   // the output's name ("DP-1"), stable across reconnections
    std::string name;        // the monitor's own name where its EDID gives one, else the connector
    std::vector<std::uint8_t> edid;  // empty when the output has none
    bool builtIn = false;
    base::Rect frame;
    friend bool operator==(const DimmableScreen&, const DimmableScreen&) = default;
};

class ScreenDimmer {
public:
    virtual ~ScreenDimmer() = default;

    // The screens that show a picture now, the primary first.
    virtual std::vector<DimmableScreen> screens() = 0;
    // Takes away `percent` of the screen's light (0: the ramp it had before). False when the
    // screen is gone, its ramp cannot be set, or `percent` is not a finite number from 0 to 100.
    virtual bool dim(std::uint32_t screen, double percent) = 0;
    // Puts back the ramp of every screen this darkened and forgets the kept copies.
    virtual void restoreAll() = 0;
    // At start: puts back the ramps a killed run left darkened, where they are still as it
    // left them (a night-light tool may have set its own since), and forgets the kept copies.
    virtual void restoreLeftover() = 0;
};

}  // namespace platform
