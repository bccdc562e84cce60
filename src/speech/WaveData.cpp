#include "speech/WaveData.h"

#include <cmath>
#include <cstring>

namespace speech::WaveData {

namespace {
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

std::vector<std::uint8_t> pcm(std::span<const float> samples) {
    const auto n = static_cast<std::uint32_t>(samples.size());
    std::vector<std::uint8_t> out(44 + 2 * static_cast<std::size_t>(n));
    std::uint8_t* h = out.data();
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + 2 * n);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, 16000);
    put32(h + 28, 32000);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, 2 * n);
    std::uint8_t* p = h + 44;
    for (float x : samples) {
        std::int16_t v;
        if (x > 1.0f) {
            v = 32767;
        } else {
            float clamped = std::isnan(x) ? -1.0f : std::max(x, -1.0f);
            v = static_cast<std::int16_t>(std::trunc(clamped * 32767.0f));
        }
        put16(p, static_cast<std::uint16_t>(v));
        p += 2;
    }
    return out;
}

}  // namespace speech::WaveData
