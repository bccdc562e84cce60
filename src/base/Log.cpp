#include "base/Log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace base {

namespace {
std::mutex sinkMutex;
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}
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
        [[maybe_unused]] auto n = ::write(STDERR_FILENO, withEnd.data(), withEnd.size());
    }
}

void setLogSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

}  // namespace base
