/*
 * Answers queries about screens and trust from a shared SimWorld, and holds a memory reading and a
 * signal handler of its own. Screens and trust are read from the world on each call, so a change
 * to it shows at once.
 */
#pragma once
// The small simulated interfaces: screens, trust, memory and signals.
#include <functional>

#include "platform/ProcessMemory.h"
#include "platform/Screens.h"
#include "platform/TerminationSignals.h"
#include "platform/Trust.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimScreens final : public Screens {
public:
    explicit SimScreens(SimWorld& world) : world_(world) {}
    std::vector<Screen> screens() const override { return world_.screens; }

private:
    // A reference, not a copy: the world must outlive this object.
    SimWorld& world_;
};

class SimTrust final : public Trust {
public:
    explicit SimTrust(SimWorld& world) : world_(world) {}
    bool isTrusted() const override { return world_.trusted; }
    bool assistiveTechnologyActive() const override { return world_.assistive; }

private:
    SimWorld& world_;
};

class SimProcessMemory final : public ProcessMemory {
public:
    std::optional<MemoryFootprint> footprint() const override { return value; }
    // The shifts give 67108864 and 83886080; assign nullopt to have no reading.
    std::optional<MemoryFootprint> value = MemoryFootprint{64u << 20, 80u << 20};
};

// Tests deliver a signal with `deliver`; nothing touches the real process signals.
class SimTerminationSignals final : public TerminationSignals {
public:
    // A later install replaces the handler, and an empty function leaves none installed.
    void install(std::function<void(int)> handler) override { handler_ = std::move(handler); }
    bool installed() const { return static_cast<bool>(handler_); }
    void deliver(int signal) {
        // Runs on the calling thread, before deliver() returns.
        if (handler_) handler_(signal);
    }

private:
    std::function<void(int)> handler_;
};

}  // namespace platform::sim
