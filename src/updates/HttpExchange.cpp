/*
 * Runs each request to its end on a thread of its own, so several may overlap. `performHttp` sets
 * up one libcurl handle, blocks until the transfer ends and sorts the result into a reply or an
 * error; the two callbacks let it cut off a long body or stop early. `CurlHttpExchange` keeps the
 * threads and one stop flag that they share, which its destructor raises before joining them.
 */
#include "updates/HttpExchange.h"

#include <memory>
#include <mutex>
#include <thread>

#include "speech/DownloadLibraries.h"

namespace updates {

namespace {
struct HttpTransfer {
    const HttpRequest* request;
    HttpReply* reply;
    const std::atomic<bool>* stop;
};

// A piece that would pass the limit is dropped whole, so the body never exceeds `maxBody`; one of
// exactly that size is accepted. Returning 0 makes libcurl end the transfer with a write error,
// which `performHttp` recognizes by `tooLarge`.
size_t onHttpBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    std::size_t bytes = size * count;
    if (t->reply->body.size() + bytes > t->request->maxBody) {
        t->reply->tooLarge = true;
        return 0;
    }
    t->reply->body.append(data, bytes);
    return bytes;
}

// A nonzero result makes libcurl abort, and the request then ends as not reached.
int onHttpProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<HttpTransfer*>(user);
    return t->stop && t->stop->load() ? 1 : 0;
}
}  // namespace

HttpReply performHttp(const HttpRequest& request, const std::string& caFile, const std::atomic<bool>* stop) {
    HttpReply reply;
    std::string why;
    const speech::CurlCalls* api = speech::curlCalls(&why);
    if (!api) {
        reply.error = "cannot load libcurl: " + why;
        return reply;
    }
    // A static local is initialized once, and other threads arriving meanwhile wait for it, so the
    // first requests cannot run libcurl's global setup side by side.
    static const bool initialized = api->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
    std::unique_ptr<CURL, decltype(api->easyCleanup)> curl(api->easyInit(), api->easyCleanup);
    CURL* c = curl.get();
    HttpTransfer t{&request, &reply, stop};
    api->easySetopt(c, CURLOPT_URL, request.url.c_str());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) api->easySetopt(c, CURLOPT_CAINFO, caFile.c_str());
    api->easySetopt(c, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which would be unsafe with requests on
    // several threads.
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, onHttpBody);
    api->easySetopt(c, CURLOPT_WRITEDATA, &t);
    // Progress reports are off by default; without this the stop flag would never be read.
    api->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    api->easySetopt(c, CURLOPT_XFERINFOFUNCTION, onHttpProgress);
    api->easySetopt(c, CURLOPT_XFERINFODATA, &t);
    if (request.method == "POST") {
        api->easySetopt(c, CURLOPT_POST, 1L);
        // libcurl keeps the pointer and does not copy the body, so `request` must stay unchanged
        // until the transfer ends. The explicit size lets the body contain zero bytes.
        api->easySetopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
        api->easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_slist* headers = nullptr;
    // curl_slist_append is not among the loaded calls: build the list by hand, in place.
    std::vector<std::string> lines = request.headers;
    lines.push_back("Cache-Control: no-cache");
    lines.push_back("Pragma: no-cache");
    // An empty value removes the header libcurl may add to larger posts, and with it the wait for
    // a "100 Continue".
    lines.push_back("Expect:");
    // Nodes point into `lines` and at each other, so both vectors have their final size before
    // linking and must outlive the transfer.
    std::vector<curl_slist> nodes(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        nodes[i].data = lines[i].data();
        nodes[i].next = i + 1 < lines.size() ? &nodes[i + 1] : nullptr;
    }
    headers = nodes.empty() ? nullptr : &nodes[0];
    api->easySetopt(c, CURLOPT_HTTPHEADER, headers);
    CURLcode r = api->easyPerform(c);
    long status = 0;
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    // A body cut off at the limit still counts as reached, with its status and the part already
    // read.
    if (r == CURLE_OK || (r == CURLE_WRITE_ERROR && reply.tooLarge)) {
        reply.reached = true;
    } else {
        reply.error = api->easyStrerror(r);
        // A partial body from a failed transfer must not pass for a reply.
        reply.body.clear();
    }
    return reply;
}

struct CurlHttpExchange::Shared {
    std::string caFile;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::thread> threads;
};

CurlHttpExchange::CurlHttpExchange(std::string caFile) : shared_(std::make_shared<Shared>()) {
    shared_->caFile = std::move(caFile);
}

CurlHttpExchange::~CurlHttpExchange() {
    // Raised before joining; otherwise the joins could last until each request's timeout.
    shared_->stop = true;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(shared_->mutex);
        // Moved out under the lock, so the joins below run without holding it.
        threads.swap(shared_->threads);
    }
    for (auto& t : threads) t.join();
}

void CurlHttpExchange::send(HttpRequest request, std::function<void(HttpReply)> done) {
    // A thread per request: a feed check or a feedback post now and then. Destruction stops
    // and joins them.
    std::lock_guard lock(shared_->mutex);
    // The plain pointer stays valid because the destructor joins each thread before `shared_` is
    // released. For the same reason `done` must not destroy this exchange: its thread would be
    // joining itself.
    shared_->threads.emplace_back([shared = shared_.get(), request = std::move(request), done = std::move(done)] {
        done(performHttp(request, shared->caFile, &shared->stop));
    });
}

}  // namespace updates
