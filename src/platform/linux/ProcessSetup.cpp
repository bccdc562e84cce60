#include "platform/linux/ProcessSetup.h"

#include <signal.h>
#include <unistd.h>

#include <climits>

namespace platform {

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

std::string ownExecutablePath(const char* argv0) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return argv0;
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace platform
