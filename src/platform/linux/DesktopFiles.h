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
    std::string wmClass;  // StartupWMClass=: the WM_CLASS its windows carry
    bool terminal = false;  // Categories= names TerminalEmulator
    std::filesystem::path file;
};

// The folders searched, most specific first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
std::vector<std::filesystem::path> applicationFolders();
// The entry of a window's WM_CLASS instance and class: the one whose StartupWMClass names
// it, else the one whose file name does. The folders are read once, and again only when one
// of them changed.
std::optional<DesktopEntry> findDesktopEntry(const std::string& instance, const std::string& klass);
std::optional<DesktopEntry> readDesktopEntry(const std::filesystem::path& file);

}  // namespace platform::linux_desktop
