#pragma once
// Watching one file or folder for changes. Handlers run on the main thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

enum class FileChange {
    Written,  // data written or the file grew
    Gone,     // renamed, deleted, or its file system went away
};

struct FileSignature {
    std::int64_t totalSize = 0;        // bytes of the regular files examined
    double latestModification = 0;     // seconds since 2001-01-01 00:00:00 UTC
    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

class FileEvents {
public:
    using Token = std::uint64_t;
    enum class Kind { Missing, File, Folder };
    virtual ~FileEvents() = default;
    virtual Kind kind(const std::string& path) const = 0;
    // 0 when the path cannot be opened for events.
    virtual Token watch(const std::string& path, std::function<void(FileChange)> handler) = 0;
    virtual void unwatch(Token token) = 0;
    // Total size and latest modification of a folder's contents (at most `maxEntries`
    // entries examined); nothing when nothing is at the path. May block: call it off the
    // main thread.
    virtual std::optional<FileSignature> signature(const std::string& path, int maxEntries) const = 0;
};

}  // namespace platform
