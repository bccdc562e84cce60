#include "app/Output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Utf8.h"

namespace app {

// A closed pipe makes these writes fail quietly; there is no one left to tell.
void writeOut(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void finishProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

void writeErrorLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    // Standard error is unbuffered: the line goes out in one write.
    std::fwrite(line.data(), 1, line.size(), stderr);
}


std::string printableField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [length, cp] = base::decodeUtf8(text.substr(i));
        if (cp && (*cp == '\t' || *cp == '\n' || *cp == '\r' || *cp == '\v' || *cp == '\f')) {
            out += ' ';
        } else if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) {
            // Malformed bytes, and the C0 and C1 controls (ESC, CSI, OSC among them).
            out += "\uFFFD";
        } else {
            out += text.substr(i, length);
        }
        i += length;
    }
    return out;
}

std::string millisecondText(base::Duration d) {
    auto ms = std::llround(std::chrono::duration<double, std::milli>(d).count());
    return std::to_string(ms) + " ms";
}

}  // namespace app
