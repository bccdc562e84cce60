#include "base/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace base {

std::optional<FileLock> FileLock::tryLock(const std::filesystem::path& path, Failure* failure) {
    auto fail = [&](Failure why) {
        if (failure) *failure = why;
        return std::nullopt;
    };
    // The file is never removed (removing it would let two holders lock different files), but
    // something else may replace it: a lock taken on a file no longer at the name is dropped
    // and taken again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return fail(Failure::unavailable);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            ::close(fd);
            return fail(error == EWOULDBLOCK ? Failure::busy : Failure::unavailable);
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            return FileLock(fd);
        ::close(fd);
    }
    return fail(Failure::busy);
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace base
