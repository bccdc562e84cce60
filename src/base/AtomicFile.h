#pragma once
// Files that are either the old version or the new one, never half written: the bytes go
// to a temporary sibling with the final mode, are flushed, and renamed into place.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct FileError {
    std::string message;  // a ready-to-show sentence naming the file and the cause
    bool exists = false;  // a create-only write found a file already there
};

// Writes `bytes` to `path` atomically with permission bits `mode`.
std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                             mode_t mode = 0644);

// Like writeFileAtomically, but fails (with `exists` set) when `path` is already there, in
// which case that file is left as it was.
std::optional<FileError> createFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                              mode_t mode = 0644);

// Creates `folder` (and its parents) and makes sure it has `mode`.
std::optional<FileError> ensureDirectory(const std::filesystem::path& folder, mode_t mode = 0700);

// The whole file, or nothing when it is missing or unreadable (`error` says which).
std::optional<std::string> readFile(const std::filesystem::path& path, FileError* error = nullptr);

}  // namespace base
