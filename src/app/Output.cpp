#include "app/Output.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

namespace app {

namespace {
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a closed pipe: nothing more to say
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}
}  // namespace

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }

void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    writeAll(STDERR_FILENO, line);
}

std::string millisecondText(base::Duration d) {
    auto ms = std::llround(std::chrono::duration<double, std::milli>(d).count());
    return std::to_string(ms) + " ms";
}

}  // namespace app
