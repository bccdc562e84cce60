#pragma once
// The program's folders, following the XDG base directories.
#include <filesystem>
#include <string>

namespace base {

inline constexpr const char* kBundleIdentifier = "com.corvantis.larkspin";

// $XDG_CONFIG_HOME/com.corvantis.larkspin (default ~/.config/...): the user defaults file.
std::filesystem::path configDirectory();
// $XDG_DATA_HOME (default ~/.local/share): where "Application Support" folders live.
std::filesystem::path dataHome();
// dataHome()/folder, the program's folder for persistent files.
std::filesystem::path applicationSupport(const std::string& folder);
// A fresh private folder (mode 0700) for temporary files; never a fixed name in /tmp.
std::filesystem::path makePrivateTempDirectory(const std::string& prefix = "larkspin");

// A fresh private temporary folder, held (an advisory lock on the folder itself) for as long
// as this lives: what `removeUnheldTempDirectories` leaves alone. The lock goes with the
// process, however it ends, so a folder whose owner was killed is free to remove.
class HeldTempDirectory {
public:
    explicit HeldTempDirectory(const std::string& prefix);
    ~HeldTempDirectory();
    HeldTempDirectory(const HeldTempDirectory&) = delete;
    HeldTempDirectory& operator=(const HeldTempDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Removes the folders `makePrivateTempDirectory(prefix)` made in the temporary folder that are
// this user's own and that no `HeldTempDirectory` holds; how many went. Links, files and other
// users' folders of that name stay.
int removeUnheldTempDirectories(const std::string& prefix);

// Where the program keeps per-session private folders: $XDG_RUNTIME_DIR, else the cache home
// ($XDG_CACHE_HOME, default ~/.cache).
std::filesystem::path runtimeDirectory();

}  // namespace base
