/*
 * Looks applications up by walking the test's list in order: the first match is returned as a
 * copy, and no match gives nothing.
 */
#include "platform/sim/SimInstalledApps.h"

namespace platform::sim {

std::optional<InstalledApp> SimInstalledApps::find(const std::string& bundleId) const {
    for (const auto& app : apps)
        if (app.bundleId == bundleId) return app;
    return std::nullopt;
}

std::optional<InstalledApp> SimInstalledApps::fromFile(const std::string& path) const {
    for (const auto& app : apps)
        if (app.location == path) return app;
    return std::nullopt;
}

}  // namespace platform::sim
