/*
 * Works out the program's folders from the environment, and makes, holds and sweeps private
 * temporary folders. Holder and sweep meet in an flock on the folder itself: HeldTempDirectory
 * takes the exclusive lock and keeps its descriptor open, and removeUnheldTempDirectories deletes
 * a folder only after getting that lock without waiting.
 */
#include "base/Paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace base {

namespace {
// An unset or empty HOME falls back to the user's entry in the password database, then to /tmp.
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
    // mkdtemp writes the chosen characters over the X's in place, so `pattern` holds the real name
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a private temporary folder");
    return pattern;
}

HeldTempDirectory::HeldTempDirectory(const std::string& prefix) {
    // A sweep may take a fresh folder in the moment before it is locked: it is then gone by the
    // time the lock comes, and another is made.
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto made = makePrivateTempDirectory(prefix);
        int fd = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // The lock can be granted on a folder already removed, because the open descriptor
        // outlives the name. A link count of zero shows that, and the next attempt starts with a
        // new folder.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            path_ = std::move(made);
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
    throw std::runtime_error("cannot hold a private temporary folder");
}

HeldTempDirectory::~HeldTempDirectory() {
    // Closing gives up the lock; the folder and its files stay on disk, where a later sweep can
    // remove them.
    if (fd_ >= 0) ::close(fd_);
}

int removeUnheldTempDirectories(const std::string& prefix) {
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return 0;
    const std::string start = prefix + ".";
    int removed = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const auto name = item.path().filename().string();
        // mkdtemp's six characters after the prefix and the dot.
        if (!name.starts_with(start) || name.size() != start.size() + 6) continue;
        struct stat named {};
        // lstat looks at the entry itself, so a link to a folder is skipped as not being a folder.
        if (::lstat(item.path().c_str(), &named) != 0 || !S_ISDIR(named.st_mode) || named.st_uid != ::getuid()) continue;
        int fd = ::open(item.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // LOCK_NB makes a held folder fail at once instead of stalling the sweep. Device and inode
        // must match what lstat saw, or the name has come to mean another folder since.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino) {
            std::error_code removing;
            // On error remove_all returns the largest unsigned value, which also passes the first
            // test, so `removing` is checked too. The lock is kept until the removal is over.
            if (std::filesystem::remove_all(item.path(), removing) > 0 && !removing) ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace base
