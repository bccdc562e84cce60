#pragma once
// An in-memory stand-in for the session bus name. Buses made on one SimBusRegistry see each
// other, the way two processes on one session bus do.
#include <memory>

#include "platform/InstanceBus.h"

namespace platform::sim {

struct SimBusRegistry {
    class SimInstanceBus* owner = nullptr;
};

class SimInstanceBus final : public InstanceBus {
public:
    SimInstanceBus(std::shared_ptr<SimBusRegistry> registry, Pid pid) : registry_(std::move(registry)), pid_(pid) {}
    ~SimInstanceBus() override { release(); }

    bool claim() override;
    bool claimWaiting(int) override { return claim(); }
    void release() override;
    bool available() const override { return true; }
    std::optional<Pid> runningInstance() const override;
    bool handOverLinks(const std::vector<std::string>& links) override;
    void serve(InstanceHandlers handlers) override { handlers_ = std::move(handlers); }

    const InstanceHandlers& handlers() const { return handlers_; }

private:
    std::shared_ptr<SimBusRegistry> registry_;
    Pid pid_;
    InstanceHandlers handlers_;
};

}  // namespace platform::sim
