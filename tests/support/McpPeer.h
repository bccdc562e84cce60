#pragma once
// The tool-server peer for the tests and benchmarks: the official Model Context Protocol
// TypeScript SDK (installed from tests/support/mcp-sdk's lockfile by scripts/fetch-mcp-sdk,
// which scripts/setup runs) serving tests/support/mcp-server.mjs on 127.0.0.1, and the SDK's
// own client for the benchmarks. Not started, with `why()` saying so, without node, npm or
// the network the first install needs.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/ChildProcess.h"

namespace testing_support {

// The lines of a child's standard output, as they come.
class ChildLines {
public:
    explicit ChildLines(base::ChildProcess& child) : fd_(child.stdoutFd()) {}
    // The next line without its line break; nothing at the end or when `timeout` passes first.
    std::optional<std::string> next(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = pending_.find('\n'); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
};

class McpPeer {
public:
    // `tests`: the source tree's tests folder. `mode`: "json" or "stream".
    McpPeer(const std::filesystem::path& tests, const std::string& mode) {
        auto node = base::runChild({"node", "--version"});
        if (!node.startError.empty() || !node.exit.succeeded()) {
            why_ = "node is not installed (the tool-server peer is the SDK's TypeScript server)";
            return;
        }
        auto install = base::runChild({"bash", (tests.parent_path() / "scripts/fetch-mcp-sdk").string()}, {}, {},
                                      std::chrono::minutes(5));
        if (!install.exit.succeeded()) {
            why_ = "the tool-server SDK could not be installed (npm ci needs the network once): " + install.err;
            return;
        }
        modules_ = std::filesystem::path(trimmed(install.out)) / "node_modules";
        base::ChildOptions options;
        options.nullStderr = true;
        options.pipeStderr = false;
        server_ = base::ChildProcess::start(
            {"node", (tests / "support/mcp-server.mjs").string(), modules_.string(), mode}, options, &why_);
        if (!server_) return;
        auto line = ChildLines(*server_).next(std::chrono::seconds(30));
        if (!line || line->rfind("port ", 0) != 0) {
            why_ = "the SDK's tool server did not start";
            server_.reset();
            return;
        }
        url_ = "http://127.0.0.1:" + line->substr(5) + "/mcp";
    }
    ~McpPeer() {
        if (server_) {
            server_->closeStdin();
            if (!server_->wait(std::chrono::seconds(2))) server_->terminate();
        }
    }
    bool started() const { return !url_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& url() const { return url_; }
    const std::filesystem::path& modules() const { return modules_; }

private:
    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    std::string why_;
    std::string url_;
    std::filesystem::path modules_;
    std::unique_ptr<base::ChildProcess> server_;
};

}  // namespace testing_support
