/*
 * Takes a comparable snapshot of a path with one stat call; an empty path or a failed call gives
 * nothing rather than a zeroed identity.
 */
#include "base/FileIdentity.h"

#include <sys/stat.h>

namespace base {

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileIdentity id;
    id.dev = static_cast<std::int32_t>(st.st_dev);
    id.ino = static_cast<std::uint64_t>(st.st_ino);
    id.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    id.mtimeNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    id.isDirectory = S_ISDIR(st.st_mode);
    return id;
}

}  // namespace base
