/*
 * Reads files with limits and writes them so that a reader meets the old contents or the new, not
 * a mixture. The writers share one path: open a temporary in the target's folder, set its mode,
 * write, fsync, then give it the final name by rename when replacing or by link when creating. The
 * folder is the same because neither call works across file systems. Errors come back as a
 * FileError and an empty optional means success, with errno saved before any cleanup that could
 * change it. Helpers follow links, pick temporary names, clear leftovers and prepare folders.
 */
#include "base/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/FdIO.h"

namespace base {

namespace fs = std::filesystem;

namespace {
FileError errnoError(const std::string& what, const fs::path& path, int err) {
    return {what + " " + path.string() + ": " + std::strerror(err)};
}

// Temporary copies are named "<file>.tmp-XXXXXX" with six letters or digits. Earlier
// versions named them "<file>.XXXXXX" like mkstemp; of those only names that can't be a
// word ("backup", "before") count as copies, so a user's own file is never taken for one.
constexpr std::size_t kTempSuffixLength = 6;
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isRandomSuffix(std::string_view suffix) {
    if (suffix.size() != kTempSuffixLength) return false;
    for (char c : suffix)
        if (kTempAlphabet.find(c) == std::string_view::npos) return false;
    return true;
}

// For "a.json", the name "a.json.tmp-Ab3dE9" matches by its marker and "a.json.x7Kq2b" by the
// older form. "a.json.backup" has six fitting characters too, but all are small letters, so it is
// left alone.
bool isTemporaryOf(std::string_view name, std::string_view file) {
    if (!name.starts_with(file)) return false;
    auto rest = name.substr(file.size());
    if (rest.starts_with(kTempMarker)) return isRandomSuffix(rest.substr(kTempMarker.size()));
    if (!rest.starts_with('.') || !isRandomSuffix(rest.substr(1))) return false;
    for (char c : rest.substr(1))
        if (!(c >= 'a' && c <= 'z')) return true;
    return false;
}

std::string randomSuffix() {
    // One generator per thread needs no lock and is seeded once. Names need not be unique by
    // themselves: the callers create them exclusively and try again on a clash.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) suffix += kTempAlphabet[random() % kTempAlphabet.size()];
    return suffix;
}

std::string temporaryName(const fs::path& path) { return path.string() + std::string(kTempMarker) + randomSuffix(); }

// The file a chain of links ends at (itself when it is no link). A link whose target does
// not exist yet names the file to create.
std::optional<fs::path> linkTarget(const fs::path& path, int* err) {
    fs::path current = path;
    // The limit ends a circle such as a to b to a, which would otherwise loop forever; it is
    // reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        auto status = fs::symlink_status(current, ec);
        // A missing file is no failure here: it is not a link either, so its path is returned
        // below as the one to create.
        if (ec && ec != std::errc::no_such_file_or_directory) {
            *err = ec.value();
            return std::nullopt;
        }
        if (!fs::is_symlink(status)) return current;
        auto next = fs::read_symlink(current, ec);
        if (ec) {
            *err = ec.value();
            return std::nullopt;
        }
        // A relative target counts from the folder of the link, not from the working folder:
        // /home/a/conf pointing to "real/conf" leads to /home/a/real/conf.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    *err = ELOOP;
    return std::nullopt;
}

std::string sizeText(std::size_t bytes) {
    // The shift drops the remainder, so 1572864 bytes reads as "1 MiB"; 1000 stays "1000 bytes".
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// An open file in `folder` that nobody sees until it is linked; falls back to a named
// temporary on file systems without unnamed files. `named` is set in that case.
int openTemporary(const fs::path& target, mode_t mode, std::string* named) {
    // A bare name such as "notes.txt" has an empty parent path, which open() would refuse.
    auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // These three codes are the ways a kernel or file system says it has no O_TMPFILE. Other
    // errors, such as a full disk or a missing folder, would hit the named file as well and are
    // returned at once.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = temporaryName(target);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *named = name;
            return fd;
        }
        // Only a name clash is worth another random name.
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Gives the unnamed file `fd` a temporary name next to `target`.
bool linkTemporary(int fd, const fs::path& target, std::string* named) {
    // linkat needs a path, and the entry in /proc stands for the open file. AT_SYMLINK_FOLLOW is
    // required, or the call would try to link the /proc entry itself. The descriptor must still be
    // open.
    auto self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto name = temporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *named = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Folders without hard links (FAT, some network and sync mounts): an exclusive create still
// refuses an existing file, though a reader may see it half written.
std::optional<FileError> createExclusively(const fs::path& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        int err = errno;
        auto error = errnoError("Cannot create", path, err);
        // Lets the caller tell a name already taken from a real failure.
        error.exists = err == EEXIST;
        return error;
    }
    if (!writeAll(fd, bytes)) {
        int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return errnoError("Cannot write", path, err);
    }
    if (::close(fd) != 0) return errnoError("Cannot write", path, errno);
    return std::nullopt;
}

// Errors that mean a hard link can't be made here. EEXIST must stay out of this list: it is the
// answer that the name is taken, not a reason to fall back.
bool noHardLinks(int err) { return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// The file's own fsync does not cover its directory entry, so the new name could be lost in a
// crash. Failure is ignored because the file is already in place by then.
void syncFolder(const fs::path& target) {
    auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

// Replaces or creates the file behind `path`, following links so that a link stays a link. Until
// the rename the old file is untouched, so an error before it costs only the temporary.
std::optional<FileError> writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    int err = 0;
    auto target = linkTarget(path, &err);
    if (!target) return errnoError("Cannot write", path, err);
    auto folder = target->parent_path().empty() ? fs::path(".") : target->parent_path();

    // Mode bits decide, not what this process may override: a user who made the file or its
    // folder read-only meant it, even when the program runs as root.
    struct stat existing {};
    bool exists = ::stat(target->c_str(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode)) return FileError{"Cannot write " + path.string() + ": not a regular file"};
        if (!(existing.st_mode & S_IWUSR)) return FileError{"Cannot write " + path.string() + ": the file is read-only"};
        // The file's present permissions win over the argument: one with 0600 stays 0600 even if
        // the caller passes 0644.
        mode = existing.st_mode & 07777;
    }
    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) == 0 && !(folderStat.st_mode & S_IWUSR))
        return FileError{"Cannot write " + path.string() + ": its folder " + folder.string() + " is read-only"};

    std::string named;
    int fd = openTemporary(*target, mode, &named);
    if (fd < 0) return errnoError("Cannot write", path, errno);
    // The code arrives by value, so it is read before close and unlink can overwrite errno. Not to
    // be used once fd has been closed.
    auto fail = [&](const char* what, int code) {
        ::close(fd);
        if (!named.empty()) ::unlink(named.c_str());
        return errnoError(what, path, code);
    };
    // The umask must not narrow what an existing file had.
    if (::fchmod(fd, mode) != 0) return fail("Cannot write", errno);
    if (!writeAll(fd, bytes)) return fail("Cannot write", errno);
    // The data must reach the disk before the rename does, or a crash could leave the final name
    // on an empty file.
    if (::fsync(fd) != 0) return fail("Cannot write", errno);
    // rename works on names, so an unnamed file gets a temporary one first. Linking straight to
    // the target would fail whenever it already exists.
    if (named.empty() && !linkTemporary(fd, *target, &named)) return fail("Cannot write", errno);
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // this has succeeded.
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(named.c_str());
        return errnoError("Cannot write", path, code);
    }
    if (::rename(named.c_str(), target->c_str()) != 0) {
        int code = errno;
        ::unlink(named.c_str());
        return errnoError("Cannot replace", path, code);
    }
    syncFolder(*target);
    return std::nullopt;
}

// Creates a file only if the name is free. Links are not followed: a link at `path`, even a
// dangling one, takes the name and gives an error with `exists` set.
std::optional<FileError> createFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    std::string named;
    int fd = openTemporary(path, mode, &named);
    if (fd < 0) return errnoError("Cannot write", path, errno);
    auto fail = [&](int code) {
        ::close(fd);
        if (!named.empty()) ::unlink(named.c_str());
        return errnoError("Cannot write", path, code);
    };
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) return fail(errno);
    // A link is made whole or not at all, and refuses to replace an existing name.
    int linked = named.empty() ? ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD,
                                          path.c_str(), AT_SYMLINK_FOLLOW)
                               : ::link(named.c_str(), path.c_str());
    int err = errno;
    ::close(fd);
    // After a successful link this is merely a second name for the same file, and after a failed
    // one it is rubbish, so it goes in both cases.
    if (!named.empty()) ::unlink(named.c_str());
    // The temporary is gone by now, and the bytes are written again straight to the final name.
    if (linked != 0 && noHardLinks(err)) return createExclusively(path, bytes, mode);
    if (linked != 0) {
        auto error = errnoError("Cannot create", path, err);
        error.exists = err == EEXIST;
        return error;
    }
    syncFolder(path);
    return std::nullopt;
}

// Replaces a file with one that only its owner can read or write, whatever mode the old one had.
// The folder is opened once and create, rename and unlink work relative to that descriptor, so
// they stay in the same folder even if its path is changed meanwhile.
std::optional<FileError> writePrivateFileAtomically(const fs::path& path, std::string_view bytes) {
    // A link the user made at the file is written through, as the settings file is.
    int linkError = 0;
    auto target = linkTarget(path, &linkError);
    if (!target) return errnoError("Cannot write", path, linkError);
    auto folder = target->parent_path().empty() ? fs::path(".") : target->parent_path();
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return errnoError("Cannot write", path, errno);
    auto name = target->filename().string();
    // Hidden while it is written: ".<file>.XXXXXX.tmp".
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = "." + name + "." + randomSuffix() + ".tmp";
        // Created with 0600 from the start, so there is no moment when others could open it.
        fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int err = errno;
        ::close(dir);
        return errnoError("Cannot write", path, err);
    }
    // Owner-only whatever the creation mask.
    bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    // An error at close counts only if the steps before succeeded; otherwise the earlier code in
    // `err` is the cause to report.
    if (::close(fd) != 0 && written) {
        written = false;
        err = errno;
    }
    if (written && ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0) {
        ::close(dir);
        return std::nullopt;
    }
    // Still true here means the rename was the step that failed, which also decides the wording
    // below.
    if (written) err = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    ::close(dir);
    return errnoError(written ? "Cannot replace" : "Cannot write", path, err);
}

int removeStaleTemporaries(const fs::path& path) {
    int err = 0;
    auto target = linkTarget(path, &err).value_or(path);
    auto folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    auto file = target.filename().string();
    int removed = 0;
    std::error_code ec;
    // A missing or unreadable folder sets `ec` at once and gives 0; an error while moving on ends
    // the search with the count so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (!isTemporaryOf(name, file)) continue;
        // The entry itself is looked at, not what it points to, so links and folders with a
        // matching name stay.
        if (it->symlink_status(ec).type() != fs::file_type::regular) continue;
        if (fs::remove(it->path(), ec)) ++removed;
    }
    return removed;
}

std::optional<FileError> ensureDirectory(const fs::path& folder, mode_t mode) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return std::nullopt;
    // Parents come first: for /a/b/c with only /a present, the calls go down to /a, then make /a/b
    // and /a/b/c. The root is its own parent, and comparing the two ends the recursion there.
    if (!folder.parent_path().empty() && folder.parent_path() != folder)
        if (auto err = ensureDirectory(folder.parent_path(), mode)) return err;
    // EEXIST is accepted because another process may have made the folder since the check; the
    // test below settles whether it is a folder at all.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return errnoError("Cannot create folder", folder, errno);
    if (!fs::is_directory(folder, ec)) return FileError{"Cannot create folder " + folder.string() + ": Not a directory"};
    return std::nullopt;
}

std::optional<FileError> ensurePrivateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("Cannot create folder", folder, errno);
    // Another user may have put a link or a folder of theirs at the name first.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errnoError("Cannot open folder", folder, errno);
    struct stat st {};
    // Asked of the open descriptor, so owner and mode belong to the very folder that was opened
    // and not to one swapped in under the name.
    int statted = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (statted != 0) return errnoError("Cannot open folder", folder, err);
    // The mask 077 covers group and others: 0750 leaves 050 and is refused, 0700 leaves 0 and
    // passes. An existing folder is not repaired, only rejected.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return FileError{"Cannot use folder " + folder.string() + ": not private to this user"};
    return std::nullopt;
}

// Returns the whole contents or nothing; an empty file gives an empty string, not nullopt. `error`
// may be null, and `missing` is set only when the path does not exist.
std::optional<std::string> readFile(const fs::path& path, FileError* error, std::size_t maxBytes) {
    // Without O_NONBLOCK opening a pipe waits for a writer that may never come.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        if (error) {
            *error = errnoError("Cannot read", path, err);
            error->missing = err == ENOENT;
        }
        return std::nullopt;
    }
    // The text is built before this runs, so closing the file can't disturb the errno it came
    // from.
    auto refuse = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = FileError{"Cannot read " + path.string() + ": " + why};
        ::close(fd);
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
    // Checked before reserve, so an oversized file costs no memory.
    if (static_cast<std::size_t>(st.st_size) > maxBytes)
        return refuse("larger than " + sizeText(maxBytes));
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR) continue;
            return refuse(std::strerror(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes)
            return refuse("larger than " + sizeText(maxBytes));
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<OpenFile> OpenFile::open(const fs::path& path, FileError* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        if (error) {
            *error = errnoError("Cannot read", path, err);
            error->missing = err == ENOENT;
        }
        return std::nullopt;
    }
    // The object owns the descriptor from here on, so the refusals below need no close of their
    // own.
    OpenFile file(fd);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = std::strerror(EISDIR);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    // An empty `why` means the checks found an ordinary file.
    if (why.empty()) return file;
    if (error) *error = FileError{"Cannot read " + path.string() + ": " + why};
    return std::nullopt;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace base
