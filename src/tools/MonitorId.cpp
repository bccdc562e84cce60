/*
 * Turns raw EDID bytes into an identity and finds that identity in a list. Parsing gives nothing
 * rather than a partial identity when the base block is bad, while blank texts are left unset so
 * that matching can take them as unknown. Matching first drops the entries that contradict the
 * identity, then accepts a tie-breaker only when it fits a single candidate.
 */
#include "tools/MonitorId.h"

#include <algorithm>

#include "base/Text.h"

namespace tools {

namespace {

constexpr std::size_t kEdidBlock = 128;

std::string trimmed(std::string_view s) { return std::string(base::trimmedSpace(s)); }

std::optional<std::string> nonEmpty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

}  // namespace

std::optional<std::string> parseAsciiSerial(std::span<const std::uint8_t> edid) {
    if (edid.size() < kEdidBlock) return std::nullopt;
    // The four 18-byte display descriptors of the base block.
    for (std::size_t offset : {54, 72, 90, 108}) {
        // The last descriptor ends at byte 125, so the size check above covers all four.
        auto d = edid.subspan(offset, 18);
        // Two zero bytes where a timing would have its pixel clock mark a display descriptor; byte
        // 3 is its tag.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFF || d[4] != 0) continue;
        std::string text;
        for (std::size_t i = 5; i < 18; ++i) {
            // A line feed or NUL ends the text, while other unprintable bytes are skipped: "AB12",
            // 0x0A and padding give "AB12".
            if (d[i] == 0x00 || d[i] == 0x0A) break;
            if (d[i] >= 0x20 && d[i] <= 0x7E) text.push_back(static_cast<char>(d[i]));
        }
        if (auto t = nonEmpty(trimmed(text))) return t;
    }
    return std::nullopt;
}

std::optional<std::string> normalizeLocation(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::string t = trimmed(*text);
    // A sysfs connector entry is "card0-DP-1"; RandR and the kernel's own name say "DP-1".
    if (t.size() > 5 && t.starts_with("card")) {
        // In "card0-DP-1" the dash is at 5 and "0" is all digits, leaving "DP-1". "card-DP-1" has
        // no number and stays whole.
        auto dash = t.find('-', 4);
        if (dash != std::string::npos && dash > 4 && dash + 1 < t.size() &&
            std::all_of(t.begin() + 4, t.begin() + static_cast<std::ptrdiff_t>(dash), [](char c) { return c >= '0' && c <= '9'; }))
            t = trimmed(std::string_view(t).substr(dash + 1));
    }
    return nonEmpty(std::move(t));
}

std::optional<MonitorId> MonitorId::fromEdid(std::span<const std::uint8_t> edid,
                                             std::optional<std::string> fallbackAsciiSerial,
                                             std::optional<std::string> location) {
    static constexpr std::uint8_t kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < kEdidBlock || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin())) return std::nullopt;
    std::uint8_t sum = 0;
    // The 128 bytes must add up to 0 modulo 256, which the 8-bit sum gives by wrapping.
    for (std::size_t i = 0; i < kEdidBlock; ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
    if (sum != 0) return std::nullopt;
    MonitorId id;
    id.vendor = std::uint32_t(edid[8]) << 8 | edid[9];
    if (id.vendor == 0) return std::nullopt;
    id.model = std::uint32_t(edid[10]) | std::uint32_t(edid[11]) << 8;
    id.serial = std::uint32_t(edid[12]) | std::uint32_t(edid[13]) << 8 | std::uint32_t(edid[14]) << 16 |
                std::uint32_t(edid[15]) << 24;
    auto serialText = parseAsciiSerial(edid);
    if (!serialText && fallbackAsciiSerial) serialText = nonEmpty(trimmed(*fallbackAsciiSerial));
    id.asciiSerial = std::move(serialText);
    // Only trimmed: a "card0-" prefix stays, and uniqueIndex() compares locations exactly.
    if (location) id.location = nonEmpty(trimmed(*location));
    return id;
}

std::optional<std::size_t> MonitorId::uniqueIndex(const std::vector<MonitorId>& list) const {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& o = list[i];
        // An unknown serial contradicts nothing: 7 fits 7 and 0, but not 8.
        bool serialOk = serial == 0 || o.serial == 0 || serial == o.serial;
        bool textOk = !asciiSerial || !o.asciiSerial || asciiSerial == o.asciiSerial;
        if (o.vendor == vendor && o.model == model && serialOk && textOk) candidates.push_back(i);
    }
    // A lone candidate is taken even when its location differs.
    if (candidates.size() <= 1) {
        if (candidates.empty()) return std::nullopt;
        return candidates.front();
    }
    // A second hit gives none, so the next tie-breaker gets its turn.
    auto onlyOne = [&](auto same) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (auto i : candidates) {
            if (!same(list[i])) continue;
            if (found) return std::nullopt;
            found = i;
        }
        return found;
    };
    if (asciiSerial)
        if (auto i = onlyOne([&](const MonitorId& o) { return o.asciiSerial == asciiSerial; })) return i;
    if (location)
        if (auto i = onlyOne([&](const MonitorId& o) { return o.location == location; })) return i;
    return std::nullopt;
}

}  // namespace tools
