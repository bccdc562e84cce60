#pragma once
// Window pictures on X11: the window's own pixels read with GetImage on a connection of its
// own (safe from the capture threads). Only windows that are mapped give a picture; parts
// covered by other windows show what covers them unless a compositor keeps them.
#include <mutex>

#include <xcb/xcb.h>

#include "platform/WindowCapture.h"

namespace platform::linux_desktop {

class X11WindowCapture final : public WindowCapture {
public:
    X11WindowCapture() = default;
    ~X11WindowCapture() override;

    // Nothing to ask for: a client of the display may read other windows.
    bool accessGranted() const override;
    bool hasFastPath() const override { return true; }
    std::optional<Image> captureFast(WindowId id, std::uint32_t options) override;
    // There is no second path to fall back to.
    std::optional<std::vector<ShareableWindow>> shareableWindows() override { return std::nullopt; }
    std::optional<Image> snapshot(WindowId, int, int) override { return std::nullopt; }

private:
    bool open() const;
    mutable std::mutex mutex_;
    mutable xcb_connection_t* c_ = nullptr;
    mutable bool failed_ = false;
};

}  // namespace platform::linux_desktop
