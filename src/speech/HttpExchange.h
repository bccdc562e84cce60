#pragma once
// One HTTP POST to a service the user configured (a cloud provider, a tool server): no
// redirect is followed, no cookie kept, a reply that stalls fails, and a reply body stops
// at a cap while it arrives. Blocking: call it on a queue.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace speech {

inline constexpr std::size_t kHttpReplyCap = 4 * 1024 * 1024;

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value
    std::string body;
    // A reply (or the connection) that moves no byte for this long fails as timedOut.
    long idleSeconds = 60;
    std::size_t replyCap = kHttpReplyCap;
    // An extra certificate authority to trust (tests); empty: the system's.
    std::string caFile;
};

enum class HttpFailure {
    none,
    transport,  // no connection, TLS refused, cut off...
    timedOut,
    tooLarge,  // the body passed the cap
};

struct HttpReply {
    HttpFailure failure = HttpFailure::none;
    std::string error;  // libcurl's description of a transport failure
    long status = 0;
    // Names in lower case; of a repeated header, the last.
    std::map<std::string, std::string> headers;
    std::string body;
    // A header by name in any case.
    std::optional<std::string> header(std::string_view name) const;
};

HttpReply httpPost(const HttpRequest& request);

// An absolute URL split by libcurl's URL parser. Host without the brackets of an IPv6
// address; parts that are absent are nullopt.
struct UrlParts {
    std::string scheme, host, path;
    std::optional<std::string> user, password, port, query, fragment;
};
std::optional<UrlParts> parseUrl(const std::string& text);
// `base` with its path replaced by `path` and `appendQuery` (already encoded "name=value"
// texts) added after its own query; nothing when libcurl does not accept the result.
std::optional<std::string> rebuildUrl(const std::string& base, const std::string& path,
                                      const std::vector<std::string>& appendQuery);

}  // namespace speech
