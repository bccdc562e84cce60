#include "platform/linux/DesktopFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "base/Paths.h"

namespace platform::linux_desktop {

namespace {
std::string lower(std::string s) {
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> out{base::dataHome() / "applications"};
    std::string dirs = std::getenv("XDG_DATA_DIRS") ? std::getenv("XDG_DATA_DIRS") : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) out.push_back(std::filesystem::path(dirs.substr(start, end - start)) / "applications");
        start = end + 1;
    }
    return out;
}

std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    DesktopEntry entry;
    entry.file = file;
    entry.id = file.stem().string();
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (inMain && line.rfind("Name=", 0) == 0 && entry.name.empty()) entry.name = line.substr(5);
    }
    return entry;
}

std::optional<DesktopEntry> findDesktopEntry(const std::string& instance, const std::string& klass) {
    if (instance.empty() && klass.empty()) return std::nullopt;
    auto wantedInstance = lower(instance), wantedClass = lower(klass);
    for (auto& folder : applicationFolders()) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) continue;
        for (auto& item : std::filesystem::directory_iterator(folder, ec)) {
            if (item.path().extension() != ".desktop") continue;
            auto stem = lower(item.path().stem().string());
            // Reverse-DNS ids (org.gnome.Terminal) end in the class name.
            auto last = stem.substr(stem.rfind('.') == std::string::npos ? 0 : stem.rfind('.') + 1);
            if (stem == wantedInstance || stem == wantedClass || last == wantedClass || last == wantedInstance)
                return readDesktopEntry(item.path());
        }
    }
    return std::nullopt;
}

}  // namespace platform::linux_desktop
