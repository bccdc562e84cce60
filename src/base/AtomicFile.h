#pragma once
// Files that are either the old version or the new one, never half written: the bytes go
// to an unnamed file in the same folder, are flushed, and take the final name in one
// rename. The user's choices stand: a link is written through to its target, an existing
// file keeps its mode, and a file or folder the user made read-only is not written.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct FileError {
    std::string message;  // a ready-to-show sentence naming the file and the cause
    bool exists = false;  // a create-only write found a file already there
    bool missing = false; // a read found nothing at the path
};

// Writes `bytes` to `path` atomically. A new file gets permission bits `mode`; an existing
// one keeps its own.
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                             mode_t mode = 0644);

// Like writeFileAtomically, but fails (with `exists` set) when `path` is already there, in
// which case that file is left as it was.
std::optional<FileError> createFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0644);

// Replaces `path` atomically with a file only its owner may read or write (0600), for files
// the program alone keeps: unlike writeFileAtomically, an existing file's mode is not kept.
// A link at `path` is written through to its target, as writeFileAtomically does (a loop
// fails); the target's folder is opened without following a link and the temporary is
// created in it exclusively.
std::optional<FileError> writePrivateFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary copies that writes to `path` left behind when the process was
// killed in the middle; returns how many.
int removeStaleTemporaries(const std::filesystem::path& path);

// Creates `folder` and its missing parents with `mode`; folders that exist keep theirs.
std::optional<FileError> ensureDirectory(const std::filesystem::path& folder, mode_t mode = 0700);

// Creates `folder` (its parent must exist) with mode 0700, or takes the one there when it is
// a real folder, not a link, owned by this user and closed to everyone else.
std::optional<FileError> ensurePrivateFolder(const std::filesystem::path& folder);

// More than any file the program reads whole (clipboard histories hold images).
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 30;

// The whole file, or nothing when it is missing, unreadable, not a regular file (a device,
// a pipe, a folder) or larger than `maxBytes` (`error` says which and whether it is missing). Never blocks on a pipe.
std::optional<std::string> readFile(const std::filesystem::path& path, FileError* error = nullptr,
                                    std::size_t maxBytes = kMaxReadBytes);

// A regular file open for reading, refused as readFile refuses (never waits on a pipe); the
// descriptor closes with the object. For readers that take a descriptor or a path of it.
class OpenFile {
public:
    static std::optional<OpenFile> open(const std::filesystem::path& path, FileError* error = nullptr);
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile();
    int fd() const { return fd_; }
    // A path that names this open file, whatever becomes of the original path.
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    explicit OpenFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace base
