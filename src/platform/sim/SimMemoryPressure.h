/*
 * Keeps the installed handlers, and signal calls them in the order they came; an empty one counts
 * in installs but is skipped.
 */
#pragma once
#include <vector>

#include "platform/MemoryPressure.h"

namespace platform::sim {

class SimMemoryPressure final : public MemoryPressure {
public:
    bool onPressure(std::function<void()> handler) override {
        handlers_.push_back(std::move(handler));
        ++installs;
        return true;
    }
    void signal() {
        for (auto& h : handlers_)
            if (h) h();
    }
    int installs = 0;

private:
    std::vector<std::function<void()>> handlers_;
};

}  // namespace platform::sim
