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

std::string printableField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            out += "\uFFFD";
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, CSI and OSC among them.
            out += "\uFFFD";
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string millisecondText(base::Duration d) {
    auto ms = std::llround(std::chrono::duration<double, std::milli>(d).count());
    return std::to_string(ms) + " ms";
}

}  // namespace app
