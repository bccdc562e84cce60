#pragma once
// Installed applications read from the freedesktop.org desktop entries.
#include "platform/InstalledApps.h"

namespace platform::linux_desktop {

class DesktopFileApps final : public InstalledApps {
public:
    std::optional<InstalledApp> find(const std::string& bundleId) const override;
    std::optional<InstalledApp> fromFile(const std::string& path) const override;
    std::string applicationsFolder() const override;
};

}  // namespace platform::linux_desktop
