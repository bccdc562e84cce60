#include "tools/MonitorFeature.h"

#include <algorithm>
#include <cmath>

namespace tools {

std::uint16_t MonitorValue::scaled(double percent) const {
    double p = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    return static_cast<std::uint16_t>(std::round(p * maximum / 100.0));
}

std::optional<MonitorFeature> monitorFeature(std::uint8_t vcpCode) {
    for (auto f : kMonitorFeatures)
        if (static_cast<std::uint8_t>(f) == vcpCode) return f;
    return std::nullopt;
}

std::string_view title(MonitorFeature feature) {
    return feature == MonitorFeature::brightness ? "Brightness" : "Speaker volume";
}

namespace {
// XOR of the destination (0x6E) and source (0x51) addresses that are on the wire but not in
// the buffer; the legacy get sums the destination alone.
constexpr std::uint8_t kSeed = 0x3F;
constexpr std::uint8_t kLegacySeed = 0x6E;
// The checksum of a reply makes the XOR of all its bytes this (the host's address 0x50).
constexpr std::uint8_t kReplySum = 0x50;

std::uint8_t checksum(std::uint8_t seed, const std::vector<std::uint8_t>& bytes) {
    for (auto b : bytes) seed ^= b;
    return seed;
}
}  // namespace

std::vector<std::uint8_t> request(MonitorFeature feature, std::optional<std::uint16_t> value, bool legacyGet) {
    auto code = static_cast<std::uint8_t>(feature);
    std::vector<std::uint8_t> bytes;
    if (!value) {
        bytes = {0x82, 0x01, code};  // 0x80 | payload length, Get VCP Feature
        bytes.push_back(checksum(legacyGet ? kLegacySeed : kSeed, bytes));
    } else {
        bytes = {0x84, 0x03, code, static_cast<std::uint8_t>(*value >> 8), static_cast<std::uint8_t>(*value & 0xFF)};
        bytes.push_back(checksum(kSeed, bytes));
    }
    return bytes;
}

std::optional<MonitorValue> decode(MonitorFeature feature, std::span<const std::uint8_t> r, bool tolerant) {
    // Source address, length 0x88, Get VCP Feature Reply, result "no error", the code asked for.
    if (r.size() != kReplySize || r[0] != 0x6E || r[1] != 0x88 || r[2] != 0x02 || r[3] != 0x00 ||
        r[4] != static_cast<std::uint8_t>(feature))
        return std::nullopt;
    unsigned maximum = r[6] << 8 | r[7];
    unsigned current = r[8] << 8 | r[9];
    if (maximum == 0) return std::nullopt;
    std::uint8_t sum = 0;
    for (auto b : r) sum ^= b;
    bool goodSum = sum == kReplySum;
    if (!tolerant) {
        if (!goodSum || current > maximum) return std::nullopt;
        return MonitorValue{static_cast<std::uint16_t>(current), static_cast<std::uint16_t>(maximum)};
    }
    // Monitors that get the checksum wrong still send sane numbers: a small maximum, a
    // momentary or set-parameter type, a current at most one byte past the maximum.
    bool plausible = maximum <= 1000 && r[5] <= 1 && current <= maximum + 255;
    if (!goodSum && !plausible) return std::nullopt;
    return MonitorValue{static_cast<std::uint16_t>(std::min(current, maximum)), static_cast<std::uint16_t>(maximum)};
}

bool settablePercent(double percent) { return std::isfinite(percent) && percent >= 0 && percent <= 100; }

}  // namespace tools
