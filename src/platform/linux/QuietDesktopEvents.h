#pragma once
// Stand-ins for the switcher's platform where it is missing, each reporting itself as
// missing so the reduced behaviour runs: without a display no workspace notifications and
// no window pictures (the switcher then shows its list); and memory-pressure reports, which
// this desktop does not give yet (the thumbnail cache then stays at its 32 pictures).
#include <map>

#include "platform/MemoryPressure.h"
#include "platform/WindowCapture.h"
#include "platform/WorkspaceEvents.h"

namespace platform::linux_desktop {

class QuietWorkspaceEvents final : public WorkspaceEvents {
public:
    Token subscribe(std::function<void(const WorkspaceEvent&)>) override { return ++next_; }
    void unsubscribe(Token) override {}

private:
    Token next_ = 0;
};

class MissingWindowCapture final : public WindowCapture {
public:
    bool accessGranted() const override { return false; }
    bool hasFastPath() const override { return false; }
    std::optional<Image> captureFast(WindowId, std::uint32_t, PictureFit) override { return std::nullopt; }
    std::optional<std::vector<ShareableWindow>> shareableWindows() override { return std::nullopt; }
    std::optional<Image> snapshot(WindowId, int, int) override { return std::nullopt; }
};

class MissingMemoryPressure final : public MemoryPressure {
public:
    bool onPressure(std::function<void()>) override { return false; }
};

}  // namespace platform::linux_desktop
