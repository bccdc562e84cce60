#pragma once
// The program the start benchmarks run: the one this build made, or another build's given
// in LARKSPIN_BENCH_EXECUTABLE (to measure two builds on the same machine and desktop).
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench_support {

inline std::string larkspinExecutable() {
    const char* other = std::getenv("LARKSPIN_BENCH_EXECUTABLE");
    return other && *other ? other : LARKSPIN_EXECUTABLE;
}

// Reads the program's log from `fd` until `needle` shows, the log ends or `limit` passes, so
// a program that hangs before its start skips the benchmark rather than holding the run.
inline bool readUntil(int fd, std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string seen;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(needle) != std::string::npos) return true;
    }
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The real-desktop benchmarks need an X display; without one they skip with why.
inline bool haveDisplay(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (display && *display) return true;
    state.SkipWithError("no X display: the real-desktop benchmarks run under scripts/with-test-desktop");
    return false;
}

}  // namespace bench_support
