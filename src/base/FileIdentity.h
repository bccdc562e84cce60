#pragma once
// What identifies a folder's current state: device, inode and modification time. A file
// added to or removed from a folder changes its modification time.
#include <cstdint>
#include <optional>
#include <string>

namespace base {

struct FileIdentity {
    std::int32_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool isDirectory = false;
    bool operator==(const FileIdentity&) const = default;
};

// Follows symbolic links; nothing when the path cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::string& path);

}  // namespace base
