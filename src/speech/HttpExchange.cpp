/*
 * Sends one blocking HTTP POST through libcurl's easy interface and takes URLs apart or rebuilds
 * them with libcurl's URL parser. Each entry point first gets the function table, which also
 * triggers libcurl's global setup, and reports failure when the library cannot be loaded. During a
 * POST, libcurl calls back into this code with header lines and body chunks, which gather in the
 * reply through a small transfer record. The result code is then mapped to a failure kind, while
 * an HTTP error status counts as a completed exchange.
 */
#include "speech/HttpExchange.h"

#include <algorithm>
#include <memory>

#include "speech/DownloadLibraries.h"

namespace speech {

namespace {
// State the two callbacks share during one transfer. `reply` is borrowed and must outlive the
// easyPerform call.
struct HttpTransfer {
    HttpReply* reply;
    std::size_t cap;
    bool overCap = false;
};

// Lowers only A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on the
// locale. Header names are stored and looked up through this same function.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string_view trimmedSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

size_t onHttpBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    std::size_t n = size * count;
    // The chunk is refused whole: with a cap of 100 and 95 bytes held, a chunk of 5 is kept and
    // one of 6 ends the transfer. libcurl reports the short count as a write error, so `overCap`
    // is what tells this case from a real failure.
    if (t->reply->body.size() + n > t->cap) {
        t->overCap = true;
        return 0;  // stops the transfer at once
    }
    t->reply->body.append(data, n);
    return n;
}

size_t onHttpHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    // libcurl's header data is not null-terminated, so the view takes its length from the
    // arguments.
    std::string_view line(data, size * count);
    // A status line starts the headers of a new reply (after "100 Continue").
    if (line.starts_with("HTTP/")) {
        t->reply->headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // "Content-Type: text/plain\r\n" is stored as "content-type" with the value "text/plain".
        // Splitting at the first colon leaves later colons in the value, and the blank line that
        // ends the headers has none and is skipped.
        t->reply->headers[lowerAscii(trimmedSpaces(line.substr(0, colon)))] =
            std::string(trimmedSpaces(line.substr(colon + 1)));
    }
    return size * count;
}

const CurlCalls* readyCurl(std::string& why) {
    const CurlCalls* api = curlCalls(&why);
    if (!api) return nullptr;
    // The static makes global setup run once per process, before the callers create any handle,
    // even if threads race to get here.
    static const bool initialized = api->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
    return api;
}

using UrlHandle = std::unique_ptr<CURLU, void (*)(CURLU*)>;

// Flags of 0 leave percent-encoding as written. libcurl allocates the text, so it is copied and
// then released with libcurl's own free function.
std::optional<std::string> urlPart(const CurlCalls& api, CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (api.urlGet(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    api.free(value);
    return text;
}
}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
    auto it = headers.find(lowerAscii(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

HttpReply httpPost(const HttpRequest& request) {
    HttpReply reply;
    std::string why;
    const CurlCalls* api = readyCurl(why);
    if (!api) {
        reply.failure = HttpFailure::transport;
        reply.error = "cannot load libcurl: " + why;
        return reply;
    }
    std::unique_ptr<CURL, decltype(api->easyCleanup)> curl(api->easyInit(), api->easyCleanup);
    CURL* c = curl.get();
    curl_slist* headers = nullptr;
    // libcurl copies the string into the list, so the temporary may die at once.
    for (const auto& [name, value] : request.headers) headers = api->slistAppend(headers, (name + ": " + value).c_str());
    // No "Expect: 100-continue" round trip before a large body.
    headers = api->slistAppend(headers, "Expect:");
    std::unique_ptr<curl_slist, decltype(api->slistFreeAll)> headerList(headers, api->slistFreeAll);
    HttpTransfer t{&reply, request.replyCap};
    // The option function is variadic, so the argument types must match exactly: plain options
    // need a long (0L, not 0) and the _LARGE ones a curl_off_t.
    api->easySetopt(c, CURLOPT_URL, request.url.c_str());
    api->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect therefore comes back as an ordinary reply with its 3xx status and no failure.
    api->easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) api->easySetopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    api->easySetopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must stay unchanged until the
    // transfer ends. The explicit size below lets it contain null bytes.
    api->easySetopt(c, CURLOPT_POSTFIELDS, request.body.data());
    api->easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    api->easySetopt(c, CURLOPT_HTTPHEADER, headerList.get());
    api->easySetopt(c, CURLOPT_CONNECTTIMEOUT, request.idleSeconds);
    // Fails when the speed stays under 1 byte per second for `idleSeconds`. There is no limit on
    // total time, so a slow reply that keeps moving may run longer.
    api->easySetopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api->easySetopt(c, CURLOPT_LOW_SPEED_TIME, request.idleSeconds);
    // Refuses a reply whose announced length is over the cap; onHttpBody catches one that
    // announces none.
    api->easySetopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.replyCap));
    // Keeps libcurl from using signals for timeouts, which would be unsuitable in a process with
    // several threads.
    api->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    api->easySetopt(c, CURLOPT_WRITEFUNCTION, onHttpBody);
    api->easySetopt(c, CURLOPT_WRITEDATA, &t);
    api->easySetopt(c, CURLOPT_HEADERFUNCTION, onHttpHeader);
    api->easySetopt(c, CURLOPT_HEADERDATA, &t);
    CURLcode r = api->easyPerform(c);
    api->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    // Tested first because a body stopped by onHttpBody also arrives as an error code. The partial
    // body is dropped, while status and headers remain and `error` stays empty.
    if (t.overCap || r == CURLE_FILESIZE_EXCEEDED) {
        reply.failure = HttpFailure::tooLarge;
        reply.body.clear();
    } else if (r == CURLE_OPERATION_TIMEDOUT) {
        reply.failure = HttpFailure::timedOut;
        reply.error = api->easyStrerror(r);
    } else if (r != CURLE_OK) {
        reply.failure = HttpFailure::transport;
        reply.error = api->easyStrerror(r);
    }
    return reply;
}

std::optional<UrlParts> parseUrl(const std::string& text) {
    std::string why;
    const CurlCalls* api = readyCurl(why);
    if (!api) return std::nullopt;
    // The flag admits schemes libcurl cannot transfer, so a caller that needs http or https must
    // check `scheme` itself.
    UrlHandle url(api->url(), api->urlCleanup);
    // Only what the text spells: no scheme guessed, no default added.
    if (api->urlSet(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    auto scheme = urlPart(*api, url.get(), CURLUPART_SCHEME);
    auto host = urlPart(*api, url.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    parts.scheme = *scheme;
    parts.host = *host;
    // "[::1]" becomes "::1"; the size test keeps a lone bracket from matching both ends.
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    parts.path = urlPart(*api, url.get(), CURLUPART_PATH).value_or("/");
    parts.user = urlPart(*api, url.get(), CURLUPART_USER);
    parts.password = urlPart(*api, url.get(), CURLUPART_PASSWORD);
    parts.port = urlPart(*api, url.get(), CURLUPART_PORT);
    parts.query = urlPart(*api, url.get(), CURLUPART_QUERY);
    parts.fragment = urlPart(*api, url.get(), CURLUPART_FRAGMENT);
    return parts;
}

std::optional<std::string> rebuildUrl(const std::string& base, const std::string& path,
                                      const std::vector<std::string>& appendQuery) {
    std::string why;
    const CurlCalls* api = readyCurl(why);
    if (!api) return std::nullopt;
    UrlHandle url(api->url(), api->urlCleanup);
    if (api->urlSet(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
    if (api->urlSet(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) return std::nullopt;
    for (const auto& item : appendQuery)
        if (api->urlSet(url.get(), CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY) != CURLUE_OK) return std::nullopt;
    return urlPart(*api, url.get(), CURLUPART_URL);
}

}  // namespace speech
