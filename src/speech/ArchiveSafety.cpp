/*
 * Reads a tar archive through libarchive, judges its entries, unpacks it and checks the result.
 * Listing and extracting share openReader, describe and entryAllowed, so both apply the same rules
 * to an entry. extract() does not rely on an earlier listing, and it leaves whatever it has
 * already written in the staging folder when it stops early. The walk in verifyNoSymlinkEscapes
 * looks at the disk instead of the archive, so it belongs after the extraction.
 */
#include "speech/ArchiveSafety.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "base/Crypto.h"
#include "speech/DownloadLibraries.h"
#include "speech/LocalModel.h"

namespace speech::ArchiveSafety {

namespace fs = std::filesystem;

namespace {
struct ReaderCloser {
    const ArchiveCalls* api;
    void operator()(archive* a) const { api->readFree(a); }
};
struct WriterCloser {
    const ArchiveCalls* api;
    void operator()(archive* a) const { api->writeFree(a); }
};

// Nothing when libarchive cannot be loaded or the file cannot be opened as an archive.
std::unique_ptr<archive, ReaderCloser> openReader(const ArchiveCalls* api, const std::string& path) {
    // A null api yields an empty pointer, whose deleter never runs. Callers test the pointer
    // before they use api themselves, so that one test covers both failures.
    if (!api) return {nullptr, {api}};
    std::unique_ptr<archive, ReaderCloser> a(api->readNew(), {api});
    api->readSupportFilterAll(a.get());
    api->readSupportFormatTar(a.get());
    api->readSupportFormatGnutar(a.get());
    if (api->readOpenFilename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) return nullptr;
    return a;
}

Entry describe(const ArchiveCalls* api, archive_entry* e) {
    Entry out;
    const char* path = api->entryPathname(e);
    out.path = path ? path : "";
    // An entry that declares no size counts as 0, which is one reason extract() measures the bytes
    // itself.
    out.size = api->entrySizeIsSet(e) ? api->entrySize(e) : 0;
    // Must come before the file type: a hard link is marked by its link target, and its type may
    // still say regular file, which entryAllowed would let through.
    if (api->entryHardlink(e)) {
        out.type = 'h';
        return out;
    }
    switch (api->entryFiletype(e)) {
        case AE_IFREG: out.type = '-'; break;
        case AE_IFDIR: out.type = 'd'; break;
        case AE_IFLNK: out.type = 'l'; break;
        case AE_IFCHR: out.type = 'c'; break;
        case AE_IFBLK: out.type = 'b'; break;
        case AE_IFIFO: out.type = 'p'; break;
        case AE_IFSOCK: out.type = 's'; break;
        default: out.type = '?'; break;
    }
    return out;
}

bool entryAllowed(const Entry& e) { return (e.type == '-' || e.type == 'd') && validateEntryPath(e.path); }
}  // namespace

bool validateEntryPath(std::string_view path) {
    if (path.empty()) return false;
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
    if (path.front() == '/' || path.front() == '~') return false;
    std::size_t start = 0;
    // Compares whole components, so "a/../b" is refused at its second one while "..a/b" passes.
    // With "dir/" the last round starts at the very end and sees an empty component, which is
    // allowed, as folder entries often end in a slash.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::vector<Entry>> listEntries(const std::string& path) {
    auto* api = archiveCalls();
    auto a = openReader(api, path);
    if (!a) return std::nullopt;
    std::vector<Entry> out;
    archive_entry* e = nullptr;
    for (;;) {
        int r = api->readNextHeader(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        // A warning still delivers a usable entry. Anything worse drops the whole list, so a
        // caller never takes a partial listing for a complete one.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return std::nullopt;
        out.push_back(describe(api, e));
        api->readDataSkip(a.get());
    }
    return out;
}

bool validateEntries(const std::vector<Entry>& entries) {
    if (entries.empty()) return false;
    for (auto& e : entries)
        if (!entryAllowed(e)) return false;
    return true;
}

// Entries with a zero or negative size add nothing; casting a negative one to unsigned would give
// a huge total.
std::uint64_t declaredBytes(const std::vector<Entry>& entries) {
    std::uint64_t total = 0;
    for (auto& e : entries)
        if (e.size > 0) total += static_cast<std::uint64_t>(e.size);
    return total;
}

// Handles an entry at a time: check, redirect under staging, write the header, copy the blocks,
// finish. The cancel flag is read before each entry and before each block, so a large file does
// not delay a cancel. An archive without entries ends as `done`.
Extraction extract(const std::string& archivePath, const std::string& staging, const std::atomic<bool>* cancelled,
                   std::uint64_t maxBytes) {
    auto* api = archiveCalls();
    auto a = openReader(api, archivePath);
    if (!a) return Extraction::failed;
    std::unique_ptr<archive, WriterCloser> disk(api->writeDiskNew(), {api});
    // No owners, permissions or times from the archive; never through a link, never "..".
    // Entry paths are relative (checked below) and written under the staging folder.
    api->writeDiskSetOptions(disk.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    const fs::path root(staging);
    std::uint64_t written = 0;  // the files' sizes so far, each to its furthest byte
    archive_entry* e = nullptr;
    for (;;) {
        if (cancelled && cancelled->load()) return Extraction::cancelled;
        int r = api->readNextHeader(a.get(), &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return Extraction::failed;
        Entry entry = describe(api, e);
        if (!entryAllowed(entry)) return Extraction::refused;
        // Joining keeps the root only because entryAllowed has refused absolute paths;
        // std::filesystem would let an absolute right-hand side replace it.
        std::string target = (root / entry.path).string();
        api->entrySetPathname(e, target.c_str());
        // Fixed modes replace the archived ones, so no set-user-ID or execute bit on a file
        // carries over.
        api->entrySetPerm(e, entry.type == 'd' ? 0755 : 0644);
        if (api->writeHeader(disk.get(), e) != ARCHIVE_OK) return Extraction::failed;
        if (entry.type == '-') {
            const void* block;
            size_t size;
            la_int64_t offset;
            std::uint64_t fileEnd = 0;
            for (;;) {
                if (cancelled && cancelled->load()) return Extraction::cancelled;
                int d = api->readDataBlock(a.get(), &block, &size, &offset);
                if (d == ARCHIVE_EOF) break;
                if (d != ARCHIVE_OK) return Extraction::failed;
                // Counts up to the end of the block, not just its length. With 100 bytes at offset
                // 0 and then 10 at offset 1000, fileEnd goes from 100 to 1010 and written grows by
                // 100 and then 910, the hole included. A block that ends before fileEnd adds
                // nothing.
                auto end = static_cast<std::uint64_t>(std::max<la_int64_t>(offset, 0)) + size;
                if (end > fileEnd) {
                    written += end - fileEnd;
                    fileEnd = end;
                }
                // Tested before the write, so the block that crosses the limit is not written.
                // Reaching exactly maxBytes is still allowed.
                if (written > maxBytes) return Extraction::tooLarge;
                if (api->writeDataBlock(disk.get(), block, size, offset) != ARCHIVE_OK) return Extraction::failed;
            }
        }
        if (api->writeFinishEntry(disk.get()) != ARCHIVE_OK) return Extraction::failed;
    }
    if (api->writeClose(disk.get()) != ARCHIVE_OK) return Extraction::failed;
    return Extraction::done;
}

bool verifyNoSymlinkEscapes(const std::string& rootText) {
    std::error_code ec;
    // Resolves links in the path to the root itself, since the items below are compared in their
    // resolved form.
    fs::path root = fs::canonical(rootText, ec);
    if (ec) return false;
    std::string rootPath = root.string();
    // The closing slash keeps a sibling such as "/tmp/model2" from passing as part of
    // "/tmp/model". A root of "/" already has it.
    std::string prefix = rootPath.ends_with('/') ? rootPath : rootPath + "/";
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) return false;
    for (; it != end; it.increment(ec)) {
        if (ec) return false;
        auto status = it->symlink_status(ec);
        if (ec || fs::is_symlink(status)) return false;
        fs::path resolved = fs::canonical(it->path(), ec);
        if (ec) return false;
        std::string p = resolved.string();
        if (p != rootPath && p.rfind(prefix, 0) != 0) return false;
    }
    // A failed increment turns the iterator into the end and leaves the loop, so the error has to
    // be tested once more here. Without this a half-walked tree would pass.
    return !ec;
}

std::string sha256Hex(const std::string& path) { return base::sha256Hex(path); }

// With no digest to compare, the file is not even read. Otherwise an unreadable file throws, as in
// sha256Hex.
bool verifySHA256(const std::string& path, const std::optional<std::string>& expected) {
    if (!expected) return true;
    std::string want = trimmed(*expected);
    if (want.empty()) return true;
    std::string got = sha256Hex(path);
    if (got.size() != want.size()) return false;
    // The computed digest is already lower case, so only the expected one is converted. The equal
    // lengths tested above keep the index within both.
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(want[i])) != got[i]) return false;
    return true;
}

}  // namespace speech::ArchiveSafety
