#pragma once
// Window pictures made up from the simulated windows: a plain colour per window, as large
// as the window's frame at the scale of the first screen.
#include <atomic>
#include <mutex>
#include <set>

#include "platform/WindowCapture.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimWindowCapture final : public WindowCapture {
public:
    explicit SimWindowCapture(SimWorld& world) : world_(world) {}

    bool accessGranted() const override { return granted; }
    void requestAccess() override { ++accessRequests; }
    bool hasFastPath() const override { return fastPath; }
    std::optional<Image> captureFast(WindowId id, std::uint32_t options, PictureFit fit) override;
    void retain(const std::vector<WindowId>& ids) override {
        std::lock_guard lock(mutex_);
        retained.insert(ids.begin(), ids.end());
        lastRetained = ids;
    }
    void release() override {
        std::lock_guard lock(mutex_);
        retained.clear();
        ++releases;
    }
    std::optional<std::vector<ShareableWindow>> shareableWindows() override;
    std::optional<Image> snapshot(WindowId id, int width, int height) override;

    static std::uint32_t colourOf(WindowId id) { return 0xFF000000u | static_cast<std::uint32_t>(id * 2654435761u); }

    bool granted = true;
    bool fastPath = true;
    // Windows the quick path gives no picture of (they go to the slow path).
    std::set<WindowId> fastFails;
    std::atomic<int> accessRequests{0};
    std::atomic<int> fastCalls{0};
    std::atomic<int> snapshots{0};
    std::atomic<std::uint32_t> lastOptions{0};
    // The fit the last quick capture asked for (the pictures here always come at full size).
    PictureFit lastFit;
    // The windows kept readable now, and how often they were let go.
    std::set<WindowId> retained;
    std::vector<WindowId> lastRetained;
    int releases = 0;

private:
    std::optional<Image> picture(WindowId id, int width, int height) const;
    SimWorld& world_;
    mutable std::mutex mutex_;
};

}  // namespace platform::sim
