#pragma once
#include <mutex>

#include "platform/Windows.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimWindows final : public Windows {
public:
    explicit SimWindows(SimWorld& world) : world_(world) {}
    std::vector<WindowInfo> list() const override;
    std::vector<WindowInfo> windowsOf(Pid pid) const override;
    std::optional<std::vector<WindowInfo>> readWindows(Pid pid, double timeoutSeconds) const override;
    std::optional<WindowInfo> window(WindowId id) const override;
    std::optional<WindowId> focusedWindow(Pid pid) const override;
    std::optional<base::Rect> frame(WindowId id) const override;
    bool setPosition(WindowId id, base::Point origin) override;
    bool setSize(WindowId id, base::Size size) override;
    bool focus(WindowId id) override;
    bool minimize(WindowId id) override;
    bool unminimize(WindowId id) override;
    bool close(WindowId id) override;
    // Window snapping and pointer gestures (SimWindowSnapping.cpp).
    std::optional<WindowTraits> traits(WindowId id) const override;
    std::optional<WindowElement> elementAt(base::Point point) const override;
    bool seesWindowButtons() const override { return true; }
    std::optional<bool> enhancedInterface(Pid pid) const override;
    void setEnhancedInterface(Pid pid, bool on) override;

private:
    SimWorld& world_;
    // The program asks from its queues' threads as well as the main thread (the inventory
    // reads while a focus job writes), as it does of the real desktop.
    mutable std::recursive_mutex mutex_;
};

}  // namespace platform::sim
