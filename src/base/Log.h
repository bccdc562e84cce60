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

}  // namespace base
