#pragma once
// One HTTPS request and its whole reply, off the main thread. The checker and the feedback
// form speak through this interface; tests give a fake that answers by hand.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace updates {

struct HttpRequest {
    std::string url;
    std::string method = "GET";  // or "POST"
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    long timeoutSeconds = 10;
    std::size_t maxBody = 1 << 20;  // a longer reply is cut off and marked `tooLarge`
};

struct HttpReply {
    bool reached = false;  // a reply arrived (any status)
    long status = 0;
    std::string body;
    bool tooLarge = false;
    std::string error;  // why it was not reached
};

class HttpExchange {
public:
    virtual ~HttpExchange() = default;
    // `done` runs once, on any thread.
    virtual void send(HttpRequest request, std::function<void(HttpReply)> done) = 0;
};

// libcurl on a serial queue of its own: https only, no redirects (the host was checked),
// certificates verified, no cache. Destruction stops the requests in flight and waits for them.
class CurlHttpExchange final : public HttpExchange {
public:
    explicit CurlHttpExchange(std::string caFile = {});
    ~CurlHttpExchange() override;
    void send(HttpRequest request, std::function<void(HttpReply)> done) override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The request on the calling thread; `stop`, when set, ends it early.
HttpReply performHttp(const HttpRequest& request, const std::string& caFile, const std::atomic<bool>* stop = nullptr);

}  // namespace updates
