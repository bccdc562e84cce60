#pragma once
// Screens whose darkening a test sets up and reads back.
#include <cmath>
#include <map>

#include "platform/ScreenDimmer.h"

namespace platform::sim {

class SimScreenDimmer final : public ScreenDimmer {
public:
    std::vector<DimmableScreen> list;
    std::map<std::uint32_t, double> dimmed;  // screen: percent taken away, only those above 0
    std::vector<std::uint32_t> refused;      // screens whose ramp cannot be set
    int restoreAllCalls = 0;
    int leftoverRestores = 0;
    int screenReads = 0;

    std::vector<DimmableScreen> screens() override {
        ++screenReads;
        return list;
    }
    bool dim(std::uint32_t screen, double percent) override {
        if (!std::isfinite(percent) || percent < 0 || percent > 100) return false;
        bool present = false;
        for (auto& s : list) present = present || s.id == screen;
        for (auto r : refused) present = present && r != screen;
        if (!present) return false;
        if (percent > 0)
            dimmed[screen] = percent;
        else
            dimmed.erase(screen);
        return true;
    }
    void restoreAll() override {
        ++restoreAllCalls;
        dimmed.clear();
    }
    void restoreLeftover() override { ++leftoverRestores; }
};

}  // namespace platform::sim
