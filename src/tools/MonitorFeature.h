#pragma once
// The two monitor features set over DDC/CI (VESA MCCS), their request packets and the
// decoding of a monitor's reply.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tools {

// One reading of a feature in the monitor's raw units. Decoding refuses a maximum of 0 and
// every other value takes its maximum from a decoded one, so views may divide by it.
struct MonitorValue {
    std::uint16_t current = 0;
    std::uint16_t maximum = 0;

    // The raw value for `percent` of the maximum: clamped to 0...100 (NaN as 0), rounded half
    // away from zero.
    std::uint16_t scaled(double percent) const;
    friend bool operator==(const MonitorValue&, const MonitorValue&) = default;
};

// The raw value is the feature's VCP code.
enum class MonitorFeature : std::uint8_t {
    brightness = 0x10,
    volume = 0x62,
};

// In probing order.
inline constexpr std::array kMonitorFeatures{MonitorFeature::brightness, MonitorFeature::volume};

std::optional<MonitorFeature> monitorFeature(std::uint8_t vcpCode);
std::string_view title(MonitorFeature feature);  // "Brightness", "Speaker volume"

// DDC/CI addresses: the monitor's chip (7-bit; 0x6E to write), the host's source address
// that goes on the bus before every request, and the EDID chip.
inline constexpr std::uint8_t kDdcChip = 0x37;
inline constexpr std::uint8_t kDdcHostAddress = 0x51;
inline constexpr std::uint8_t kEdidChip = 0x50;
inline constexpr std::size_t kReplySize = 11;

// A get request without `value`, a set request with it. The checksum covers the destination
// and source addresses (seed 0x6E ^ 0x51); a legacy get leaves the source out (seed 0x6E),
// which some monitors insist on. Sets always use the full seed.
std::vector<std::uint8_t> request(MonitorFeature feature, std::optional<std::uint16_t> value, bool legacyGet = false);

// Reads a Get VCP Feature reply for `feature`. Tolerant mode also takes a reply whose checksum
// is off but whose numbers are plausible, with the current value capped at the maximum.
std::optional<MonitorValue> decode(MonitorFeature feature, std::span<const std::uint8_t> reply, bool tolerant);

// What a set accepts: a finite percentage from 0 to 100.
bool settablePercent(double percent);

}  // namespace tools
