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

// Where the program keeps per-session private folders: $XDG_RUNTIME_DIR, else the cache home
// ($XDG_CACHE_HOME, default ~/.cache).
std::filesystem::path runtimeDirectory();

}  // namespace base
