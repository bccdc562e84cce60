#include "base/Paths.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace base {

namespace {
std::filesystem::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::filesystem::path xdg(const char* variable, const char* fallback) {
    // XDG says a relative value is invalid and must be ignored.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home() / fallback;
}
}  // namespace

std::filesystem::path configDirectory() { return xdg("XDG_CONFIG_HOME", ".config") / kBundleIdentifier; }

std::filesystem::path dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path applicationSupport(const std::string& folder) { return dataHome() / folder; }

std::filesystem::path runtimeDirectory() {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return v;
    return xdg("XDG_CACHE_HOME", ".cache");
}

std::filesystem::path makePrivateTempDirectory(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a private temporary folder");
    return pattern;
}

}  // namespace base
