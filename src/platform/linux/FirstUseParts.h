#pragma once
// Parts of the desktop opened the first time they are used, on whichever thread uses them.
// Each costs an X connection, a thread and several round trips to set up (the paste target's
// own window model among them), so a start no longer pays for them while no tool that is on
// needs them: the drag watch opens when the file shelf starts watching, the paste target at
// the first paste.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ApplicationPaste.h"
#include "platform/DragWatch.h"

namespace platform::linux_desktop {

template <typename Part>
class OpenedOnFirstUse {
public:
    explicit OpenedOnFirstUse(std::function<std::unique_ptr<Part>()> open) : open_(std::move(open)) {}

    // The part, opened by the first call; nothing when it could not be opened, which is not
    // tried again.
    Part* get() const {
        std::call_once(opened_, [this] {
            part_ = open_();
            open_ = nullptr;
        });
        return part_.get();
    }

private:
    mutable std::once_flag opened_;
    mutable std::function<std::unique_ptr<Part>()> open_;
    mutable std::unique_ptr<Part> part_;
};

class FirstUseDragWatch final : public DragWatch {
public:
    explicit FirstUseDragWatch(std::function<std::unique_ptr<DragWatch>()> open) : watch_(std::move(open)) {}

    std::int64_t changeCount() const override {
        auto* watch = watch_.get();
        return watch ? watch->changeCount() : 0;
    }
    std::vector<std::string> types() const override {
        auto* watch = watch_.get();
        return watch ? watch->types() : std::vector<std::string>{};
    }

private:
    OpenedOnFirstUse<DragWatch> watch_;
};

class FirstUseApplicationPaste final : public ApplicationPaste {
public:
    // `menusReachable` answers without opening the paste target.
    FirstUseApplicationPaste(std::function<std::unique_ptr<ApplicationPaste>()> open, bool (*menusReachable)())
        : paste_(std::move(open)), menusReachable_(menusReachable) {}

    std::optional<Pid> frontmostPid() override {
        auto* paste = paste_.get();
        return paste ? paste->frontmostPid() : std::nullopt;
    }
    bool pressPasteMenuItem(Pid pid) override {
        auto* paste = paste_.get();
        return paste && paste->pressPasteMenuItem(pid);
    }
    void postPasteKeystroke(Pid pid) override {
        if (auto* paste = paste_.get()) paste->postPasteKeystroke(pid);
    }
    bool menusReachable() const override { return menusReachable_(); }

private:
    OpenedOnFirstUse<ApplicationPaste> paste_;
    bool (*menusReachable_)();
};

}  // namespace platform::linux_desktop
