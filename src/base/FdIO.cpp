/*
 * Moves whole messages over descriptors by looping over partial reads and writes and retrying
 * calls that a signal interrupted. The variants with a deadline poll before each step, and that
 * deadline covers the whole message, not each step. A false result can follow a partial transfer,
 * and the caller is not told how many bytes went through.
 */
#include "base/FdIO.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace base {

bool readExactlyInto(int fd, void* into, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(into);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = ::read(fd, p + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {
// Waits for `fd` to be ready for `events` until `deadline`; false (with `late` set) when
// it passed.
bool readyBefore(int fd, short events, std::chrono::steady_clock::time_point deadline, bool* late) {
    for (;;) {
        // Rounding down to milliseconds makes less than 1 ms left count as late, so poll is not
        // called in a tight loop with a zero timeout.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            *late = true;
            return false;
        }
        pollfd p{fd, events, 0};
        // Waits at most a second at a time and then looks at the clock again: 2500 ms left on a
        // silent descriptor becomes waits of about 1000, 1000 and 500.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (n > 0) return true;  // ready, or an error the next call reports
        if (n < 0 && errno != EINTR) return false;
    }
}
}  // namespace

bool readExactlyBefore(int fd, void* into, std::size_t count, std::chrono::steady_clock::time_point deadline,
                       bool* late) {
    auto* at = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        if (!readyBefore(fd, POLLIN, deadline, late)) return false;
        ssize_t n = ::read(fd, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAllBefore(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline, bool* late) {
    // A pipe ready for writing takes PIPE_BUF bytes without blocking.
    while (!bytes.empty()) {
        if (!readyBefore(fd, POLLOUT, deadline, late)) return false;
        // With a PIPE_BUF of 4096, 10000 bytes go out as 4096, 4096 and 1808, with a fresh wait
        // before each.
        auto piece = bytes.substr(0, PIPE_BUF);
        if (!writeAll(fd, piece)) return false;
        bytes.remove_prefix(piece.size());
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readExactly(int fd, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (!readExactlyInto(fd, out.data(), count)) return std::nullopt;
    return out;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) { return writeAll(fd, bytes.data(), bytes.size()); }

void closeDescriptor(int fd) {
    if (fd >= 0) ::close(fd);
}

// This holds for the whole process: a write to a broken pipe then fails with EPIPE, which writeAll
// returns as false.
void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace base
