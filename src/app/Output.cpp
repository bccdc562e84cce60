#include "app/Output.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>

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

namespace {
// The length of the well-formed UTF-8 sequence at the start of `text` and its code point;
// for a malformed one, how many bytes make up its longest valid beginning (at least one)
// and no code point.
std::pair<std::size_t, std::optional<char32_t>> decodeUtf8(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return {1, lead};
    std::size_t length = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {1, std::nullopt};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= text.size()) return {i, std::nullopt};
        auto c = byte(i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return {i, std::nullopt};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {length, cp};
}
}  // namespace

std::string printableField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto [length, cp] = decodeUtf8(text.substr(i));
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
