#pragma once
#include "platform/DesktopEntries.h"

namespace platform::sim {

// Remembers what was asked; a test may make the next change fail.
class SimDesktopEntries final : public DesktopEntries {
public:
    void installLinkHandler() override { ++linkHandlerInstalls; }
    bool launchesAtLogin() const override { return atLogin; }
    std::optional<std::string> setLaunchAtLogin(bool on) override {
        if (failure) return failure;
        atLogin = on;
        return std::nullopt;
    }

    int linkHandlerInstalls = 0;
    bool atLogin = false;
    std::optional<std::string> failure;
};

}  // namespace platform::sim
