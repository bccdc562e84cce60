#pragma once
// Checks on a downloaded model archive, which is untrusted input: its checksum, the type and
// path of every entry (read from the archive itself, before anything is written), an
// extraction that writes only plain files and folders inside the staging folder, and a
// walk of what came out.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace speech::ArchiveSafety {

struct Entry {
    char type = '-';  // '-' file, 'd' folder, 'l' symbolic link, 'h' hard link, 'c' 'b' devices, 'p' pipe, 's' socket
    std::string path;
    std::int64_t size = 0;  // as the archive declares it (a file's bytes)
};

// Refuses an empty path, a NUL, a backslash, a leading "/" or "~", and any ".." component.
bool validateEntryPath(std::string_view path);
// Every entry of the archive; nothing when it cannot be read as an archive.
std::optional<std::vector<Entry>> listEntries(const std::string& archive);
// At least one entry, each a plain file or folder with a safe relative path.
bool validateEntries(const std::vector<Entry>& entries);

// The bytes the entries declare, together.
std::uint64_t declaredBytes(const std::vector<Entry>& entries);

enum class Extraction { done, refused, failed, cancelled, tooLarge };
// Extracts into `staging`, checking every entry again as it is read (the file may have
// changed since it was listed); links and special files are refused, never created. Stops
// with `tooLarge` once the files written would hold more than `maxBytes` (holes of sparse
// files counted), whatever the entries declared.
Extraction extract(const std::string& archive, const std::string& staging, const std::atomic<bool>* cancelled = nullptr,
                   std::uint64_t maxBytes = UINT64_MAX);

// No symbolic link anywhere in the tree, and every item resolves inside it.
bool verifyNoSymlinkEscapes(const std::string& root);

// Lower-case hex SHA-256 of the file, read in blocks of 1 MiB; throws std::system_error
// when it cannot be read.
std::string sha256Hex(const std::string& path);
// True without an expected digest (or a blank one); otherwise the digest, any case.
bool verifySHA256(const std::string& path, const std::optional<std::string>& expected);

}  // namespace speech::ArchiveSafety
