#include "base/Log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <cstdlib>
#include <mutex>

namespace base {

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}
// Where the copies for LARKSPIN_LOG_STDERR go: standard error, or the terminal's own
// descriptor while standard error is captured. Written under the lock, so the descriptor is
// never closed (and its number given to another file) between choosing it and writing.
std::mutex copyMutex;
int copyFd = STDERR_FILENO;  // copyMutex

bool copyToStderr() {
    static const bool on = [] {
        const char* v = std::getenv("LARKSPIN_LOG_STDERR");
        return v && std::string_view(v) == "1";
    }();
    return on;
}
}  // namespace

void logLine(std::string_view message) {
    std::string line = "larkspin: " + std::string(message);
    {
        std::lock_guard lock(sinkMutex);
        if (sink()) {
            sink()(line);
            return;
        }
    }
    syslog(LOG_NOTICE, "%s", line.c_str());
    if (copyToStderr()) {
        std::string withEnd = line + "\n";
        std::lock_guard lock(copyMutex);
        [[maybe_unused]] auto n = ::write(copyFd, withEnd.data(), withEnd.size());
    }
}

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

struct StandardErrorToLog::Capture {
    int saved = -1;   // the real standard error
    int reader = -1;  // the pipe's end the thread reads
    std::thread thread;
};

namespace {
std::mutex captureMutex;
int captureDepth = 0;  // captureMutex
}  // namespace

StandardErrorToLog::StandardErrorToLog(std::string prefix) {
    std::lock_guard lock(captureMutex);
    if (captureDepth++ > 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::fflush(stderr);
    int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
        if (saved >= 0) ::close(saved);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    ::close(fds[1]);
    {
        std::lock_guard copyLock(copyMutex);
        copyFd = saved;
    }
    capture_ = new Capture{saved, fds[0], {}};
    capture_->thread = std::thread([reader = fds[0], prefix = std::move(prefix)] {
        std::string pending;
        char buffer[4096];
        for (;;) {
            auto n = ::read(reader, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) pending.append(buffer, static_cast<std::size_t>(n));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                if (end > 0) logLine(prefix + pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            if (n <= 0) break;
        }
        if (!pending.empty()) logLine(prefix + pending);
    });
}

StandardErrorToLog::~StandardErrorToLog() {
    std::lock_guard lock(captureMutex);
    --captureDepth;
    if (!capture_) return;
    std::fflush(stderr);
    // Giving standard error back closes the pipe's last writer, so the thread sees its end.
    ::dup2(capture_->saved, STDERR_FILENO);
    capture_->thread.join();
    {
        std::lock_guard copyLock(copyMutex);
        copyFd = STDERR_FILENO;
    }
    ::close(capture_->reader);
    ::close(capture_->saved);
    delete capture_;
}

}  // namespace base
