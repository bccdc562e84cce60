/*
 * Runs one HTTPS transfer on a thread that starts in the constructor, and reports through the
 * caller's callbacks on that same thread. libcurl calls back into onBody for the data and
 * onProgress for cancelling, both sharing the Transfer on run()'s stack. Once the transfer ends,
 * run() closes the file and then picks one outcome. A failed or cancelled transfer leaves what it
 * wrote at the destination.
 */
#include "speech/ArchiveDownload.h"

#include <cstdio>
#include <memory>

#include "speech/DownloadLibraries.h"

namespace speech {

namespace {
struct Transfer {
    const CurlCalls* api;
    ArchiveDownload::Callbacks* callbacks;
    std::atomic<bool>* cancelled;
    CURL* curl = nullptr;
    FILE* file = nullptr;
    std::string contentType;
    bool terminal = false;
    bool refused = false;
    long refusedStatus = 0;
};

long statusOf(const CurlCalls& api, CURL* curl) {
    long status = 0;
    api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning 0 for a non-empty block makes libcurl stop with a write error. The refusal is
// therefore recorded in the Transfer first, so that run() can report the HTTP status instead of
// that error.
size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    long status = statusOf(*t->api, t->curl);
    // A refused reply with a body: stop as its first bytes arrive.
    if (status < 200 || status > 299) {
        t->refused = true;
        t->refusedStatus = status;
        return 0;
    }
    return std::fwrite(data, size, count, t->file) * size;
}

// A non-zero return makes libcurl abort. It calls this during quiet spells too, so a cancel is
// noticed even when no data arrives.
int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->cancelled->load()) return 1;
    if (now > 0 && t->callbacks->progress) t->callbacks->progress(now, total);
    return 0;
}
}  // namespace

// thread_ is the last member declared, so settings, callbacks and the cancel flag exist before
// run() reads them. Keep it last.
ArchiveDownload::ArchiveDownload(DownloadSettings settings, Callbacks callbacks)
    : settings_(std::move(settings)), callbacks_(std::move(callbacks)), thread_([this] { run(); }) {}

// Waits for run() to return, callbacks included, so the object must not be destroyed from inside
// one of its own callbacks: a thread cannot join itself.
ArchiveDownload::~ArchiveDownload() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void ArchiveDownload::cancel() { cancelled_ = true; }

void ArchiveDownload::run() {
    auto fail = [&](long code, std::string description) {
        if (callbacks_.failed) callbacks_.failed(DownloadError{code, std::move(description)});
    };
    std::string why;
    const CurlCalls* api = curlCalls(&why);
    if (!api) return fail(-1, "cannot load libcurl: " + why);
    // A static local is initialised once per process, even when several downloads start together.
    static const bool initialized = api->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
    Transfer t{api, &callbacks_, &cancelled_};
    t.file = std::fopen(settings_.destination.c_str(), "wb");
    if (!t.file) return fail(-1, "cannot write " + settings_.destination);
    std::unique_ptr<CURL, decltype(api->easyCleanup)> curl(api->easyInit(), api->easyCleanup);
    t.curl = curl.get();
    CURL* c = curl.get();
    api->easySetopt(c, CURLOPT_URL, settings_.url.c_str());
    // HTTPS only, for the request and any redirect.
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api->easySetopt(c, CURLOPT_MAXREDIRS, 10L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) api->easySetopt(c, CURLOPT_CAINFO, settings_.caFile.c_str());
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT, settings_.requestTimeoutSeconds);
    // Fewer than 1 byte per second for the whole request timeout (30 s by default) counts as
    // stalled.
    api->easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easySetopt(c, CURLOPT_LOW_SPEED_TIME, settings_.requestTimeoutSeconds);
    api->easySetopt(c, CURLOPT_TIMEOUT, settings_.resourceTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which does not suit a process with
    // several threads.
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, onBody);
    api->easySetopt(c, CURLOPT_WRITEDATA, &t);
    api->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    api->easySetopt(c, CURLOPT_XFERINFODATA, &t);
    CURLcode r = api->easyPerform(c);
    std::fclose(t.file);
    // The refusal comes first because libcurl reports it as a mere write error. A cancel comes
    // next, and wins even over a transfer that completed.
    if (t.refused) return fail(t.refusedStatus, "Server returned HTTP " + std::to_string(t.refusedStatus));
    if (r == CURLE_ABORTED_BY_CALLBACK || cancelled_) return fail(kCancelledCode, "cancelled");
    if (r != CURLE_OK) return fail(static_cast<long>(r), api->easyStrerror(r));
    DownloadFinish finish;
    // A refused reply without a body never reaches onBody and ends here, so the receiver has to
    // look at the status.
    finish.status = statusOf(*api, c);
    const char* type = nullptr;
    if (api->easyGetinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) finish.contentType = type;
    if (callbacks_.finished) callbacks_.finished(finish);
}

}  // namespace speech
