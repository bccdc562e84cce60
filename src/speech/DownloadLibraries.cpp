/*
 * Opens libcurl and libarchive at run time by soname and hands out tables of typed function
 * pointers for calling them. The first request for a table opens its library and looks up the
 * symbols one after another. The outcome, good or bad, is kept in a function-local static, and
 * later requests read that same result. A table is handed out only when complete, so a caller
 * checks one pointer instead of each function.
 */
#include "speech/DownloadLibraries.h"

#include <memory>

#include "base/SharedLibrary.h"

namespace speech {

namespace {
// The sonames the build links against (Debian's libcurl4 and libarchive13).
constexpr const char* kCurl = "libcurl.so.4";
constexpr const char* kArchive = "libarchive.so.13";

// Outcome of one attempt to load a library. `calls` may be partly filled while `ok` is false, so
// `ok` must be checked before the table is used.
template <typename Calls>
struct Loaded {
    Calls calls{};
    bool ok = false;
    std::string error;
};

// Fills `slot` with the symbol `name`; false (with the reason in `error`) when missing.
template <typename F>
bool take(const base::SharedLibrary& library, const char* name, F& slot, std::string& error) {
    // The cast accepts any pairing of name and slot, so the two must be kept in step by hand; a
    // mismatch still compiles.
    slot = reinterpret_cast<F>(library.symbol(name, &error));
    return slot != nullptr;
}

const Loaded<CurlCalls>& loadedCurl() {
    // The language runs this initializer once, even when several threads arrive together. A
    // failure is kept as well: installing the library later has no effect until the process
    // restarts.
    static const Loaded<CurlCalls> loaded = [] {
        Loaded<CurlCalls> l;
        auto library = base::SharedLibrary::open(kCurl, &l.error);
        if (!library) return l;
        auto& c = l.calls;
        // The chain stops at the first missing symbol, so `error` describes that one. A member
        // added to CurlCalls needs a line here too; without it the pointer stays null although
        // `ok` is true.
        l.ok = take(*library, "curl_global_init", c.globalInit, l.error) &&
               take(*library, "curl_easy_init", c.easyInit, l.error) &&
               take(*library, "curl_easy_setopt", c.easySetopt, l.error) &&
               take(*library, "curl_easy_perform", c.easyPerform, l.error) &&
               take(*library, "curl_easy_getinfo", c.easyGetinfo, l.error) &&
               take(*library, "curl_easy_cleanup", c.easyCleanup, l.error) &&
               take(*library, "curl_easy_strerror", c.easyStrerror, l.error) &&
               take(*library, "curl_slist_append", c.slistAppend, l.error) &&
               take(*library, "curl_slist_free_all", c.slistFreeAll, l.error) &&
               take(*library, "curl_url", c.url, l.error) && take(*library, "curl_url_set", c.urlSet, l.error) &&
               take(*library, "curl_url_get", c.urlGet, l.error) &&
               take(*library, "curl_url_cleanup", c.urlCleanup, l.error) &&
               take(*library, "curl_free", c.free, l.error);
        return l;
    }();
    return loaded;
}

const Loaded<ArchiveCalls>& loadedArchive() {
    static const Loaded<ArchiveCalls> loaded = [] {
        Loaded<ArchiveCalls> l;
        auto library = base::SharedLibrary::open(kArchive, &l.error);
        if (!library) return l;
        auto& a = l.calls;
        auto& e = l.error;
        // Reading, writing to disk and entry access share one table, so a single missing symbol
        // withholds it even from a caller that would only read.
        l.ok = take(*library, "archive_read_new", a.readNew, e) &&
               take(*library, "archive_read_support_filter_all", a.readSupportFilterAll, e) &&
               take(*library, "archive_read_support_format_tar", a.readSupportFormatTar, e) &&
               take(*library, "archive_read_support_format_gnutar", a.readSupportFormatGnutar, e) &&
               take(*library, "archive_read_open_filename", a.readOpenFilename, e) &&
               take(*library, "archive_read_next_header", a.readNextHeader, e) &&
               take(*library, "archive_read_data_skip", a.readDataSkip, e) &&
               take(*library, "archive_read_data_block", a.readDataBlock, e) &&
               take(*library, "archive_read_free", a.readFree, e) &&
               take(*library, "archive_write_disk_new", a.writeDiskNew, e) &&
               take(*library, "archive_write_disk_set_options", a.writeDiskSetOptions, e) &&
               take(*library, "archive_write_header", a.writeHeader, e) &&
               take(*library, "archive_write_data_block", a.writeDataBlock, e) &&
               take(*library, "archive_write_finish_entry", a.writeFinishEntry, e) &&
               take(*library, "archive_write_close", a.writeClose, e) &&
               take(*library, "archive_write_free", a.writeFree, e) &&
               take(*library, "archive_entry_pathname", a.entryPathname, e) &&
               take(*library, "archive_entry_hardlink", a.entryHardlink, e) &&
               take(*library, "archive_entry_filetype", a.entryFiletype, e) &&
               take(*library, "archive_entry_size_is_set", a.entrySizeIsSet, e) &&
               take(*library, "archive_entry_size", a.entrySize, e) &&
               take(*library, "archive_entry_set_pathname", a.entrySetPathname, e) &&
               take(*library, "archive_entry_set_perm", a.entrySetPerm, e);
        return l;
    }();
    return loaded;
}
}  // namespace

const CurlCalls* curlCalls(std::string* error) {
    auto& l = loadedCurl();
    if (!l.ok && error) *error = l.error;
    // The pointer leads into the static result, so the caller must not free it and may keep it.
    return l.ok ? &l.calls : nullptr;
}

// Independent of curlCalls(): one library can be unavailable while the other works.
const ArchiveCalls* archiveCalls(std::string* error) {
    auto& l = loadedArchive();
    if (!l.ok && error) *error = l.error;
    return l.ok ? &l.calls : nullptr;
}

}  // namespace speech
