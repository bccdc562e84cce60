#pragma once
#include "platform/InstalledApps.h"

namespace platform::sim {

// Tests list the installed applications here; `fromFile` answers for their locations.
class SimInstalledApps final : public InstalledApps {
public:
    std::optional<InstalledApp> find(const std::string& bundleId) const override;
    std::optional<InstalledApp> fromFile(const std::string& path) const override;
    std::string applicationsFolder() const override { return folder; }

    std::vector<InstalledApp> apps;
    std::string folder = "/usr/share/applications";
};

}  // namespace platform::sim
