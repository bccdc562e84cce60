#pragma once
// The panel's backlight as the kernel shows it in /sys/class/backlight, set through logind
// (Session.SetBrightness), which lets the session's user change it without write access to
// sysfs. With several devices the firmware's wins over the platform's over a raw one, as the
// kernel documents for user space.
#include <filesystem>
#include <string>

#include "platform/Backlight.h"

namespace platform::linux_desktop {

class LogindBacklight final : public Backlight {
public:
    // Tests point the root at a fixture tree.
    explicit LogindBacklight(std::filesystem::path sysfsRoot = "/sys");

    std::optional<double> percent() override;
    bool setPercent(double percent) override;

private:
    struct Device {
        std::string name;
        long maximum = 0;
        std::filesystem::path folder;
    };
    std::optional<Device> device() const;

    std::filesystem::path sysfs_;
};

}  // namespace platform::linux_desktop
