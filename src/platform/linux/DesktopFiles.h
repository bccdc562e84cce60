#pragma once
// Installed desktop entries (the freedesktop.org ".desktop" files), which give other
// applications their identifier and name.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::linux_desktop {

struct DesktopEntry {
    std::string id;    // file name without ".desktop"
    std::string name;  // Name=
    std::string icon;  // Icon=: a theme icon name or a file
    std::filesystem::path file;
};

// The folders searched, most specific first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
std::vector<std::filesystem::path> applicationFolders();
// The entry whose file name matches a window's WM_CLASS instance or class. The folders are
// read once, and again only when one of them changed.
std::optional<DesktopEntry> findDesktopEntry(const std::string& instance, const std::string& klass);
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file);

}  // namespace platform::linux_desktop
