/*
 * Looks up an installed application by its id or by the path of its .desktop file. find() tries
 * the id in each folder of applicationFolders() and hands an existing file to fromFile(), which
 * parses it. Nothing is cached, so each lookup reads the disk again.
 */
#include "platform/linux/DesktopFileApps.h"

#include <filesystem>
#include <fstream>

#include "platform/linux/DesktopFiles.h"

namespace platform::linux_desktop {

std::optional<InstalledApp> DesktopFileApps::fromFile(const std::string& path) const {
    std::filesystem::path file(path);
    if (file.extension() != ".desktop") return std::nullopt;
    std::ifstream in(file);
    if (!in) return std::nullopt;
    InstalledApp app;
    app.bundleId = file.stem().string();
    app.location = path;
    bool inMain = false, sawMain = false, isApplication = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain) continue;
        // The first Name= wins; a translated key such as Name[de]= doesn't match the prefix.
        if (line.rfind("Name=", 0) == 0 && app.name.empty()) app.name = line.substr(5);
        if (line.rfind("Icon=", 0) == 0 && app.icon.empty()) app.icon = line.substr(5);
        if (line == "Type=Application") isApplication = true;
    }
    if (!sawMain || !isApplication || app.bundleId.empty()) return std::nullopt;
    if (app.name.empty()) app.name = app.bundleId;
    return app;
}

std::optional<InstalledApp> DesktopFileApps::find(const std::string& bundleId) const {
    // A slash in the id could lead the joined path out of the folder.
    if (bundleId.empty() || bundleId.find('/') != std::string::npos) return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        auto file = folder / (bundleId + ".desktop");
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            // A file that fromFile() turns down doesn't end the search: a later folder may hold a
            // usable one.
            if (auto app = fromFile(file.string())) return app;
        }
    }
    return std::nullopt;
}

std::string DesktopFileApps::applicationsFolder() const { return "/usr/share/applications"; }

}  // namespace platform::linux_desktop
