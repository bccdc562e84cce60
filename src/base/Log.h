#pragma once
// Diagnostics for the system log. Every line starts with "larkspin: ".
// LARKSPIN_LOG_STDERR=1 copies the lines to standard error as well (handy in a terminal
// and in black-box tests).
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace base {

void logLine(std::string_view message);

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
    logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Tests catch log lines by installing a sink; nullptr restores the system log.
void setLogSink(std::function<void(const std::string&)> sink);

// While one lives, whatever the process writes to standard error (a library's own
// unprefixed lines) goes to the log instead, a line at a time after `prefix`; the user's
// terminal sees only the program's own messages. Nests: only the outermost one captures.
class StandardErrorToLog {
public:
    explicit StandardErrorToLog(std::string prefix);
    ~StandardErrorToLog();
    StandardErrorToLog(const StandardErrorToLog&) = delete;
    StandardErrorToLog& operator=(const StandardErrorToLog&) = delete;

private:
    struct Capture;
    Capture* capture_ = nullptr;
};

}  // namespace base
