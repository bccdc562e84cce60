#pragma once
// libcurl and libarchive, loaded the first time a model is downloaded or installed: they
// and the libraries they stand on (TLS, HTTP/2, compressors...) stay out of every start
// that never does either.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>

#include <string>

namespace speech {

// Each member has the type of the libcurl or libarchive function of the same name.
struct CurlCalls {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_easy_strerror) easyStrerror;
    decltype(&curl_slist_append) slistAppend;
    decltype(&curl_slist_free_all) slistFreeAll;
    decltype(&curl_url) url;
    decltype(&curl_url_set) urlSet;
    decltype(&curl_url_get) urlGet;
    decltype(&curl_url_cleanup) urlCleanup;
    decltype(&curl_free) free;
};

struct ArchiveCalls {
    decltype(&archive_read_new) readNew;
    decltype(&archive_read_support_filter_all) readSupportFilterAll;
    decltype(&archive_read_support_format_tar) readSupportFormatTar;
    decltype(&archive_read_support_format_gnutar) readSupportFormatGnutar;
    decltype(&archive_read_open_filename) readOpenFilename;
    decltype(&archive_read_next_header) readNextHeader;
    decltype(&archive_read_data_skip) readDataSkip;
    decltype(&archive_read_data_block) readDataBlock;
    decltype(&archive_read_free) readFree;
    decltype(&archive_write_disk_new) writeDiskNew;
    decltype(&archive_write_disk_set_options) writeDiskSetOptions;
    decltype(&archive_write_header) writeHeader;
    decltype(&archive_write_data_block) writeDataBlock;
    decltype(&archive_write_finish_entry) writeFinishEntry;
    decltype(&archive_write_close) writeClose;
    decltype(&archive_write_free) writeFree;
    decltype(&archive_entry_pathname) entryPathname;
    decltype(&archive_entry_hardlink) entryHardlink;
    decltype(&archive_entry_filetype) entryFiletype;
    decltype(&archive_entry_size_is_set) entrySizeIsSet;
    decltype(&archive_entry_size) entrySize;
    decltype(&archive_entry_set_pathname) entrySetPathname;
    decltype(&archive_entry_set_perm) entrySetPerm;
};

// Null when the library cannot be loaded (then `error`, when given, says why). Loaded
// once, from any thread.
const CurlCalls* curlCalls(std::string* error = nullptr);
const ArchiveCalls* archiveCalls(std::string* error = nullptr);

}  // namespace speech
