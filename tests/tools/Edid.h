/*
 * Builds a 128-byte block in one call to edid(), which fills the fixed fields, adds the serial
 * text if there is one and sets the checksum last. Tests that edit bytes afterwards must call
 * fixChecksum() again or the sum is off.
 */
#pragma once
// EDID base blocks made to order for the identity and discovery tests.
#include <cstdint>
#include <string>
#include <vector>

namespace tools::test {

struct EdidShape {
    std::uint16_t vendor = 0x10AC;  // "DEL", packed as the EDID stores it
    std::uint16_t model = 0xA0C4;
    std::uint32_t serial = 0x12345678;
    std::string serialText;  // a 0xFF descriptor at offset 90 when not empty
};

// Byte 127 brings the sum of all 128 bytes to 0 modulo 256: a sum of 0xF0 gives 0x10, and 0 gives
// 0x100, which wraps to 0.
inline void fixChecksum(std::vector<std::uint8_t>& e) {
    std::uint8_t sum = 0;
    for (int i = 0; i < 127; ++i) sum = std::uint8_t(sum + e[i]);
    e[127] = std::uint8_t(0x100 - sum);
}

// Writes 18 bytes and repairs the checksum. Text beyond 13 characters is cut; shorter text gets a
// line end, then spaces.
inline void putDescriptor(std::vector<std::uint8_t>& e, std::size_t offset, std::uint8_t tag, const std::string& text,
                          std::uint8_t byte4 = 0) {
    std::uint8_t head[] = {0, 0, 0, tag, byte4};
    for (int i = 0; i < 5; ++i) e[offset + i] = head[i];
    for (std::size_t i = 0; i < 13; ++i) e[offset + 5 + i] = i < text.size() ? std::uint8_t(text[i]) : 0x20;
    if (text.size() < 13) e[offset + 5 + text.size()] = 0x0A;
    fixChecksum(e);
}

inline std::vector<std::uint8_t> edid(const EdidShape& s = {}) {
    std::vector<std::uint8_t> e(128, 0);
    std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (int i = 0; i < 8; ++i) e[i] = header[i];
    // The vendor is stored high byte first, the model and serial low byte first.
    e[8] = std::uint8_t(s.vendor >> 8);
    e[9] = std::uint8_t(s.vendor);
    e[10] = std::uint8_t(s.model);
    e[11] = std::uint8_t(s.model >> 8);
    for (int i = 0; i < 4; ++i) e[12 + i] = std::uint8_t(s.serial >> (8 * i));
    e[18] = 1;
    e[19] = 4;
    if (!s.serialText.empty()) putDescriptor(e, 90, 0xFF, s.serialText);
    fixChecksum(e);
    return e;
}

}  // namespace tools::test
