/*
 * Both directions push their input through a small bit buffer: `bits` holds what has been read but
 * not yet written, `count` says how many bits that is. Decoding checks the length and padding
 * before it looks at a character, and one bad character discards the whole result.
 */
#include "updates/Base64Url.h"

namespace updates {

namespace {
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int valueOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64Url(std::string_view text) {
    // Counting stops at three, already more than a valid text can have; further "=" signs stay in
    // the body and are refused there.
    std::size_t padding = 0;
    while (padding < text.size() && padding < 3 && text[text.size() - 1 - padding] == '=') ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    // One leftover character carries 6 bits, too few for a byte.
    if (body.size() % 4 == 1) return std::nullopt;
    if (padding > 0) {
        // Padding fills the last group to four characters, and nothing else.
        std::size_t needed = (4 - body.size() % 4) % 4;
        if (padding != needed) return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(body.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : body) {
        int v = valueOf(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
            // Drops the bits just written, so the buffer never overflows however long the text is.
            bits &= (1u << count) - 1;
        }
    }
    return out;
}

std::string encodeBase64Url(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::uint8_t b : bytes) {
        bits = (bits << 8) | b;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 63];
        }
        bits &= (1u << count) - 1;
    }
    // The last 2 or 4 bits are filled with zeros on the right: the byte 255 gives "_", then 3 << 4
    // = 48, "w".
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

}  // namespace updates
