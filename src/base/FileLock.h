#pragma once
// An exclusive advisory lock (flock) on a small file of its own, held for as long as this
// object lives. Taking it never waits: a caller that finds it held tries again later.
#include <filesystem>
#include <optional>

namespace base {

class FileLock {
public:
    enum class Failure { busy, unavailable };

    // Locks `path`, making it as an empty file when missing. `busy`: another holder has it;
    // `unavailable`: the file cannot be made or locked at all.
    static std::optional<FileLock> tryLock(const std::filesystem::path& path, Failure* failure = nullptr);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace base
