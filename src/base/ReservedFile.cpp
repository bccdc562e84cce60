/*
 * Claims a file name with an empty file, then puts finished content in its place. reserve makes
 * that file and records its device and inode. The content comes either from fill, which writes a
 * hidden temporary file itself, or from another writer using temporaryPath followed by fillFrom;
 * both routes end in moveIn. There and in the destructor, device and inode tell whether the name
 * still holds the file made here, and filled_ tells the destructor to leave the name alone.
 */
#include "base/ReservedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "base/FdIO.h"

namespace base {

namespace fs = std::filesystem;

namespace {
// The two flags let a caller tell a taken name from a missing file or folder without reading the
// message.
FileError reservationError(const std::string& what, const fs::path& path, int err) {
    FileError e{what + " " + path.string() + ": " + std::strerror(err)};
    e.exists = err == EEXIST;
    e.missing = err == ENOENT;
    return e;
}

// The name lies in the target's own folder, since a rename cannot cross file systems. For a.txt it
// is .a.txt.tmp- followed by six random letters or digits.
std::string hiddenTemporaryName(const fs::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += alphabet[random() % alphabet.size()];
    return (path.parent_path() / ("." + path.filename().string() + ".tmp-" + suffix)).string();
}
}  // namespace

ReservedFile::ReservedFile(fs::path path, int fd, dev_t device, ino_t inode, mode_t mode)
    : path_(std::move(path)), fd_(fd), device_(device), inode_(inode), mode_(mode) {}

ReservedFile::ReservedFile(ReservedFile&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      mode_(other.mode_),
      filled_(other.filled_) {
    other.filled_ = true;  // the moved-from object owns nothing
    other.temporary_.clear();
}

ReservedFile::~ReservedFile() {
    // Still set when the content was never moved in or the move failed; moveIn clears it on
    // success.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    // The name now holds the content, or belongs to the object this one was moved into, so at most
    // a descriptor is left to close.
    if (filled_) {
        if (fd_ >= 0) ::close(fd_);
        return;
    }
    // Only the empty file made here: whatever someone put at the name since stays.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
}

std::optional<ReservedFile> ReservedFile::reserve(const fs::path& folder, const std::function<std::string(int)>& nameAt,
                                                  FileError* error, int maxTries) {
    for (int n = 1; n <= maxTries; ++n) {
        auto path = folder / nameAt(n);
        // O_EXCL refuses any existing entry, a dangling link included; O_NOFOLLOW keeps it so.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Only a taken name leads to the next number; any other error would probably meet
            // every name in the folder, so it ends the search.
            if (errno == EEXIST) continue;
            if (error) *error = reservationError("Cannot create", path, errno);
            return std::nullopt;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Saved first, because close and unlink may overwrite errno.
            int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            if (error) *error = reservationError("Cannot create", path, err);
            return std::nullopt;
        }
        // fstat gives the mode with the creation mask applied: 0666 under a mask of 022 becomes
        // 0644, which moveIn later sets on the content.
        return ReservedFile(path, fd, st.st_dev, st.st_ino, st.st_mode & 0777);
    }
    if (error) *error = FileError{"Cannot create a new file in " + folder.string() + ": every name is taken", true};
    return std::nullopt;
}

fs::path ReservedFile::temporaryPath() {
    // Chosen once and then kept, so that the writer and fillFrom use the same path. Only the name
    // is made here, not the file.
    if (temporary_.empty()) temporary_ = hiddenTemporaryName(path_);
    return temporary_;
}

std::optional<FileError> ReservedFile::fill(std::string_view bytes) {
    if (filled_) return FileError{"Cannot write " + path_.string() + ": already written"};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = hiddenTemporaryName(path_);
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A clash of random names earns another try; any other failure ends the loop with errno
        // intact for the report below.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int err = errno;
        // No file was created under this name, so the destructor must not unlink whatever is
        // there.
        temporary_.clear();
        return reservationError("Cannot write", path_, err);
    }
    // Syncing before the move keeps a crash from leaving the name on content that had not reached
    // the disk.
    bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    // A write error may surface only at close, so that counts as failure too; after an earlier
    // failure the first errno is kept.
    if (::close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return reservationError("Cannot write", path_, err);
    }
    return moveIn(temporary_);
}

std::optional<FileError> ReservedFile::fillFrom() {
    // Empty means that temporaryPath was not called, or that the content has already been moved
    // in.
    if (temporary_.empty()) return FileError{"Cannot write " + path_.string() + ": nothing was written"};
    return moveIn(temporary_);
}

std::optional<FileError> ReservedFile::moveIn(const fs::path& temporary) {
    // The reservation's permissions (the creation mask applied), not the private ones.
    ::chmod(temporary.c_str(), mode_);
    // Swap the two names in one step, then look at what came out: the empty file made here is
    // removed; anything else is swapped back and left alone.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat st {};
        // After the swap the temporary name holds whatever was at the target. If the reservation
        // has inode 7, finding 7 on the same device means the name was still ours; finding 9 means
        // another file had taken it.
        if (::lstat(temporary.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
            ::unlink(temporary.c_str());
            temporary_.clear();
            filled_ = true;
            return std::nullopt;
        }
        ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
        return FileError{"Cannot write " + path_.string() + ": another file took its place", true};
    }
    int err = errno;
    // These three codes mean the exchange is not supported here, so the plain rename is tried; any
    // other error is final.
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return reservationError("Cannot write", path_, err);
    // File systems without the exchange: look, then rename over the empty file.
    struct stat st {};
    // A matching inode is not enough: someone may have written into the reserved file, and the
    // rename would discard that content.
    if (::lstat(path_.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ || st.st_size != 0)
        return FileError{"Cannot write " + path_.string() + ": another file took its place", true};
    if (::rename(temporary.c_str(), path_.c_str()) != 0) return reservationError("Cannot write", path_, errno);
    temporary_.clear();
    filled_ = true;
    return std::nullopt;
}

}  // namespace base
