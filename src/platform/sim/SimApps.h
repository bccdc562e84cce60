/*
 * Presents a SimWorld as the Apps interface, holding no state beyond a reference to it.
 */
#pragma once
#include "platform/Apps.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimApps final : public Apps {
public:
    explicit SimApps(SimWorld& world) : world_(world) {}
    // Returns a copy, so a caller may terminate applications while looping over it.
    std::vector<RunningApp> running() const override { return world_.apps; }
    std::optional<RunningApp> app(Pid pid) const override;
    std::optional<RunningApp> frontmost() const override;
    Pid currentProcess() const override { return world_.selfPid; }
    bool activate(Pid pid) override;
    bool hide(Pid pid) override;
    bool unhide(Pid pid) override;
    bool terminate(Pid pid) override;

private:
    // Not owned; the world has to outlive this object.
    SimWorld& world_;
};

}  // namespace platform::sim
