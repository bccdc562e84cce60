#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace base {

namespace {
FileError errnoError(const std::string& what, const std::filesystem::path& path, int err) {
    return {what + " " + path.string() + ": " + std::strerror(err)};
}
}  // namespace

namespace {
std::optional<FileError> createExclusively(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        auto error = errnoError("Cannot create", path, err);
        error.exists = err == EEXIST;
        return error;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return errnoError("Cannot write", path, err);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return errnoError("Cannot write", path, errno);
    return std::nullopt;
}

enum class Placement { replace, createOnly };

std::optional<FileError> writeThroughTemporary(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                               Placement placement) {
    std::string temp = path.string() + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return errnoError("Cannot write", path, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return errnoError("Cannot write", path, err);
    };
    if (fchmod(fd, mode) != 0) return fail(errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return errnoError("Cannot write", path, err);
    }
    if (placement == Placement::createOnly) {
        // A hard link is made whole or not at all, and refuses to replace an existing name.
        int linked = ::link(temp.c_str(), path.c_str());
        int err = errno;
        if (linked != 0 && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK)) {
            // Folders without hard links (FAT, some network and sync mounts): an exclusive
            // create still refuses an existing file, though a reader may see it half written.
            ::unlink(temp.c_str());
            return createExclusively(path, bytes, mode);
        }
        ::unlink(temp.c_str());
        if (linked != 0) {
            auto error = errnoError("Cannot create", path, err);
            error.exists = err == EEXIST;
            return error;
        }
        return std::nullopt;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return errnoError("Cannot replace", path, err);
    }
    return std::nullopt;
}
}  // namespace

std::optional<FileError> writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return writeThroughTemporary(path, bytes, mode, Placement::replace);
}

std::optional<FileError> createFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return writeThroughTemporary(path, bytes, mode, Placement::createOnly);
}

std::optional<FileError> ensureDirectory(const std::filesystem::path& folder, mode_t mode) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return FileError{"Cannot create folder " + folder.string() + ": " + ec.message()};
    if (::chmod(folder.c_str(), mode) != 0) return errnoError("Cannot set permissions of", folder, errno);
    return std::nullopt;
}

std::optional<std::string> readFile(const std::filesystem::path& path, FileError* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errnoError("Cannot read", path, errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = errnoError("Cannot read", path, errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace base
