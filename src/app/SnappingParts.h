#pragma once
// Window snapping as the running program holds it: the engine, the pointer gestures and
// the drop preview panel. The snap queue is drained before they go, so no queued snap
// outlives them.
#include <memory>

#include "base/SerialQueue.h"
#include "snapping/DropPreview.h"
#include "snapping/PointerLayouts.h"
#include "snapping/Snapper.h"

namespace app {

struct SnappingParts {
    ~SnappingParts() {
        if (snapper) snapper->queue().drain();
        pointer.reset();
        snapper.reset();
    }
    std::unique_ptr<snapping::DropPreview> preview;
    std::unique_ptr<snapping::Snapper> snapper;
    std::unique_ptr<snapping::PointerLayouts> pointer;
};

}  // namespace app
