#pragma once
// The small X11 interfaces: screens and trust.
#include <memory>

#include "platform/Screens.h"
#include "platform/Trust.h"
#include "platform/linux/XcbSession.h"

namespace platform::linux_desktop {

class X11Screens final : public Screens {
public:
    explicit X11Screens(std::shared_ptr<XcbSession> x) : x_(std::move(x)) {}
    std::vector<Screen> screens() const override;

private:
    std::shared_ptr<XcbSession> x_;
};

// Without a display nothing is trusted; with one, the window manager must speak EWMH.
class X11Trust final : public Trust {
public:
    explicit X11Trust(std::shared_ptr<XcbSession> x) : x_(std::move(x)) {}
    bool isTrusted() const override { return x_ && x_->windowManagerSpeaksEwmh(); }
    bool assistiveTechnologyActive() const override;

private:
    std::shared_ptr<XcbSession> x_;
};

}  // namespace platform::linux_desktop
