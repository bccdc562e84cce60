#pragma once
// Applications installed on the machine (not necessarily running): what the exclusion picker
// shows for a stored identifier and what a chosen application file names.
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct InstalledApp {
    std::string bundleId;  // desktop-file id without ".desktop"
    std::string name;      // the display name
    std::string icon;      // an icon name of the theme, or an image file; empty for none
    std::string location;  // the file that describes the application
    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

class InstalledApps {
public:
    virtual ~InstalledApps() = default;
    // The installed application with exactly this identifier, if any.
    virtual std::optional<InstalledApp> find(const std::string& bundleId) const = 0;
    // The application a chosen file describes; none when it is not an application.
    virtual std::optional<InstalledApp> fromFile(const std::string& path) const = 0;
    // Where a chooser of applications starts.
    virtual std::string applicationsFolder() const = 0;
};

}  // namespace platform
