#pragma once
// The drag selection on the simulated desktop: a test starts a drag with its types.
#include "platform/DragWatch.h"

namespace platform::sim {

class SimDragWatch final : public DragWatch {
public:
    std::int64_t changeCount() const override { return count; }
    std::vector<std::string> types() const override {
        ++typeReads;
        return offered;
    }

    // A new drag that offers `types`.
    void begin(std::vector<std::string> types) {
        offered = std::move(types);
        ++count;
    }

    std::int64_t count = 0;
    std::vector<std::string> offered;
    mutable int typeReads = 0;
};

}  // namespace platform::sim
