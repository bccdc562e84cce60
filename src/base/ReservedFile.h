#pragma once
// A new file's name, held from the moment it is chosen: the name is taken by an empty file
// made exclusively, so two writers never pick the same one and nothing that appears there
// meanwhile is replaced. The content is written to a private temporary file beside it and
// moved onto the name only while the name still holds that empty file.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/AtomicFile.h"

namespace base {

class ReservedFile {
public:
    // Takes the first name `nameAt(n)` (n = 1, 2, 3, ...) in `folder` at which nothing exists: a
    // file, a folder or a link there counts as taken. Fails (with `error` set) when the folder
    // does not exist or refuses the create, or after `maxTries` taken names.
    static std::optional<ReservedFile> reserve(const std::filesystem::path& folder,
                                               const std::function<std::string(int n)>& nameAt, FileError* error,
                                               int maxTries = 100000);

    ReservedFile(ReservedFile&& other) noexcept;
    ReservedFile& operator=(ReservedFile&&) = delete;
    ReservedFile(const ReservedFile&) = delete;
    // Removes the empty file unless the content was moved in.
    ~ReservedFile();

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` to a private temporary file in the same folder and moves it onto the
    // name. On failure nothing is left but the reservation, which the destructor removes.
    std::optional<FileError> fill(std::string_view bytes);
    // A path beside the name for a writer of its own (a child process) to create; it is
    // removed with the reservation unless `fillFrom` moved it in.
    std::filesystem::path temporaryPath();
    // Moves the finished `temporaryPath()` onto the name.
    std::optional<FileError> fillFrom();

private:
    ReservedFile(std::filesystem::path path, int fd, dev_t device, ino_t inode, mode_t mode);
    std::optional<FileError> moveIn(const std::filesystem::path& temporary);

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    // Held open so that its inode number cannot pass to a file made at the name meanwhile.
    int fd_ = -1;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0644;
    bool filled_ = false;
};

}  // namespace base
