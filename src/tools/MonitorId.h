#pragma once
// Who a monitor is, from its EDID (the bus side) or from its screen (the display side), and
// how one identity picks exactly one entry of a list, or none when the pick would be a guess.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tools {

struct MonitorId {
    std::uint32_t vendor = 0;  // EDID bytes 8-9 big-endian (the packed manufacturer letters)
    std::uint32_t model = 0;   // EDID bytes 10-11 little-endian
    std::uint32_t serial = 0;  // EDID bytes 12-15 little-endian; 0 when the monitor gives none
    std::optional<std::string> asciiSerial;  // trimmed, never empty
    std::optional<std::string> location;     // the display connector ("DP-1"), never empty

    // None for an EDID that is short, has a wrong header or checksum, or vendor 0.
    static std::optional<MonitorId> fromEdid(std::span<const std::uint8_t> edid,
                                             std::optional<std::string> fallbackAsciiSerial,
                                             std::optional<std::string> location);

    // The index of the one entry of `list` that is this monitor. Vendor and model must agree
    // and serials may not contradict; among several such, the serial text and then the
    // location decide. Two identical monitors with neither get none.
    std::optional<std::size_t> uniqueIndex(const std::vector<MonitorId>& list) const;

    friend bool operator==(const MonitorId&, const MonitorId&) = default;
};

// The text of the EDID's serial-number descriptor (tag 0xFF), none without a usable one.
std::optional<std::string> parseAsciiSerial(std::span<const std::uint8_t> edid);

// A connector name as both sides know it: trimmed, the "cardN-" of a sysfs entry dropped;
// none when nothing is left.
std::optional<std::string> normalizeLocation(std::optional<std::string_view> text);

}  // namespace tools
