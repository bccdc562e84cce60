#include "speech/Utf8.h"

namespace speech {

std::string replacingInvalidUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = p[i];
        std::size_t length = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        bool ok = length > 0 && i + length <= n;
        for (std::size_t k = 1; ok && k < length; ++k) {
            unsigned char b = p[i + k];
            unsigned low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
            ok = b >= low && b <= high;
        }
        if (ok) {
            out.append(s, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Skip the lead byte and the continuation bytes that belonged to it.
            ++i;
            if (length > 1) {
                std::size_t k = 1;
                while (k < length && i < n && p[i] >= 0x80 && p[i] <= 0xBF) {
                    unsigned low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
                    if (p[i] < low || p[i] > high) break;
                    ++i;
                    ++k;
                }
            }
        }
    }
    return out;
}

}  // namespace speech
