#pragma once
#include "platform/MemoryPressure.h"

namespace platform::sim {

class SimMemoryPressure final : public MemoryPressure {
public:
    bool onPressure(std::function<void()> handler) override {
        handler_ = std::move(handler);
        ++installs;
        return true;
    }
    void signal() {
        if (handler_) handler_();
    }
    int installs = 0;

private:
    std::function<void()> handler_;
};

}  // namespace platform::sim
