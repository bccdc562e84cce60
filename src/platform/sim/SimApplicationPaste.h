#pragma once
// The simulated paste: the front application comes from the simulated world, and each
// application may expose a Paste menu item; tests read what was pressed or typed.
#include <mutex>
#include <set>
#include <vector>

#include "platform/ApplicationPaste.h"
#include "platform/sim/SimWorld.h"

namespace platform::sim {

class SimApplicationPaste final : public ApplicationPaste {
public:
    explicit SimApplicationPaste(SimWorld& world) : world_(world) {}

    std::optional<Pid> frontmostPid() override {
        std::lock_guard lock(mutex_);
        ++frontLooks;
        return world_.front;
    }
    bool pressPasteMenuItem(Pid pid) override {
        std::lock_guard lock(mutex_);
        if (!withPasteItem.contains(pid)) return false;
        pressed.push_back(pid);
        return true;
    }
    void postPasteKeystroke(Pid pid) override {
        std::lock_guard lock(mutex_);
        keystrokes.push_back(pid);
    }

    std::set<Pid> withPasteItem;
    std::vector<Pid> pressed;
    std::vector<Pid> keystrokes;
    int frontLooks = 0;

private:
    SimWorld& world_;
    std::mutex mutex_;
};

}  // namespace platform::sim
