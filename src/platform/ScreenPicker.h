#pragma once
// Choosing a part of the screen: an area dragged out with the pointer, or one pixel under a
// magnifier. The screen is read once when the choice starts, so what the user chooses is
// what the pixels held at that moment.
#include <functional>
#include <string>

#include "base/Geometry.h"
#include "platform/WindowCapture.h"

namespace platform {

enum class PickMode { area, point };

struct ScreenPick {
    enum class Outcome { picked, cancelled, failed };
    Outcome outcome = Outcome::cancelled;
    // Picked: the area's pixels (one pixel for a point); the screen's pixels are opaque.
    Image image;
    // Picked: where, in desktop pixels.
    base::Rect area;
    // Failed: why the screen could not be read or grabbed.
    std::string error;
};

class ScreenPicker {
public:
    virtual ~ScreenPicker() = default;
    // Main thread. Starts a choice; `done` runs once on the main thread when the user picks
    // or cancels, or when the screen cannot be read. Refused (false, `done` never runs) while
    // another choice is under way.
    virtual bool pick(PickMode mode, std::function<void(ScreenPick)> done) = 0;
    virtual bool picking() const = 0;
};

}  // namespace platform
