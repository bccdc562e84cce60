#include "speech/ArchiveDownload.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace speech {

namespace {
struct Transfer {
    ArchiveDownload::Callbacks* callbacks;
    std::atomic<bool>* cancelled;
    CURL* curl = nullptr;
    FILE* file = nullptr;
    std::string contentType;
    bool terminal = false;
    bool refused = false;
    long refusedStatus = 0;
};

long statusOf(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = statusOf(t->curl);
    // A refused reply with a body: stop as its first bytes arrive.
    if (status < 200 || status > 299) {
        t->refused = true;
        t->refusedStatus = status;
        return 0;
    }
    return std::fwrite(data, size, count, t->file) * size;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled->load()) return 1;
    if (now > 0 && t->callbacks->progress) t->callbacks->progress(now, total);
    return 0;
}
}  // namespace

ArchiveDownload::ArchiveDownload(DownloadSettings settings, Callbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)), thread_([this] { run(); }) {}

ArchiveDownload::~ArchiveDownload() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void ArchiveDownload::cancel() { cancelled_ = true; }

void ArchiveDownload::run() {
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
    Transfer t{&callbacks_, &cancelled_};
    auto fail = [&](long code, std::string description) {
        if (callbacks_.failed) callbacks_.failed(DownloadError{code, std::move(description)});
    };
    t.file = std::fopen(settings_.destination.c_str(), "wb");
    if (!t.file) return fail(-1, "cannot write " + settings_.destination);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    t.curl = curl.get();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, settings_.url.c_str());
    // HTTPS only, for the request and any redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.requestTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.requestTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings_.resourceTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    CURLcode r = curl_easy_perform(c);
    std::fclose(t.file);
    if (t.refused) return fail(t.refusedStatus, "Server returned HTTP " + std::to_string(t.refusedStatus));
    if (r == CURLE_ABORTED_BY_CALLBACK || cancelled_) return fail(kCancelledCode, "cancelled");
    if (r != CURLE_OK) return fail(static_cast<long>(r), curl_easy_strerror(r));
    DownloadFinish finish;
    finish.status = statusOf(c);
    const char* type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) finish.contentType = type;
    if (callbacks_.finished) callbacks_.finished(finish);
}

}  // namespace speech
