#include "base/FdIO.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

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

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace base
