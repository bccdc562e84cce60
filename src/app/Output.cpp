#include "app/Output.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace app {

// A closed pipe makes these writes fail quietly; there is no one left to tell.
void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    // Standard error is unbuffered: the line goes out in one write.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string millisecondText(base::Duration d) {
    auto ms = std::llround(std::chrono::duration<double, std::milli>(d).count());
    return std::to_string(ms) + " ms";
}

}  // namespace app
