#pragma once
// A loopback HTTP(S) server for the clients of remote services, answering as the services
// a test names would: it records every request it receives and replies by the first path
// segment of the request (the "mode"):
//   ok       the services' usual answers by endpoint ("audio/transcriptions",
//            "chat/completions", "listen")
//   slow     the headers and a few bytes, then nothing for 30 s
//   huge     a body of 4 MiB and one byte with no length announced
//   anything else: the reply set with `reply` for "<mode> <JSON-RPC method>" or for the
//   mode alone, or 404.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/ChildProcess.h"

namespace testing_support {

struct PeerRequest {
    std::string method, path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

class HttpPeer {
public:
    // `tls`: HTTPS with a certificate for 127.0.0.1 that only `caFile()` vouches for.
    explicit HttpPeer(bool tls = false);
    ~HttpPeer();
    bool started() const { return child_ != nullptr && !base_.empty(); }
    // "http://127.0.0.1:<port>" (or https).
    const std::string& base() const { return base_; }
    const std::string& caFile() const { return cert_; }
    // What requests under /<mode>/ get from now on; `mode` may name a JSON-RPC method after
    // a space ("mcp tools/list").
    void reply(const std::string& mode, int status, const std::string& contentType, const std::string& body,
               std::map<std::string, std::string> headers = {});
    // Requests under /<mode>/ get the bytes of `file` (read at each request) with status 200.
    void replyWithFile(const std::string& mode, const std::string& contentType, const std::string& file);
    // The next request received, in order; nothing when none comes within `timeout`.
    std::optional<PeerRequest> nextRequest(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void writeReplies();
    std::string folder_, cert_, base_;
    std::map<std::string, std::string> replies_;  // mode -> JSON object text
    std::unique_ptr<base::ChildProcess> child_;
};

}  // namespace testing_support
