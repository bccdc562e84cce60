/*
 * Decides whether a candidate release is newer than the installed one. Both version strings are
 * parsed into numeric components and optional prerelease pieces; the components are compared
 * first, then the prerelease, and the build number only breaks a full tie.
 */
#include "updates/AppVersion.h"

#include <algorithm>
#include <charconv>

#include "base/Text.h"

namespace updates {

namespace {
// Empty pieces are dropped, so "1..2" gives "1" and "2". The loop ends because the last piece
// moves start past the size.
std::vector<std::string_view> piecesOf(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) dot = s.size();
        if (dot > start) out.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
    return out;
}

// An optional sign, then only digits, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // from_chars takes a minus but no plus, so the plus is stripped by hand and "+-5" has to
        // be refused here.
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "12a", an empty string and an overflow all give nullopt.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}
}  // namespace

ParsedVersion parseVersion(std::string_view text) {
    std::string_view s = base::trimmedSpace(text);
    if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
    // Build metadata goes first, so a dash inside it, as in "1.2+a-b", is not taken for a
    // prerelease.
    if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
    ParsedVersion parsed;
    std::string_view core = s;
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        core = s.substr(0, dash);
        std::string_view tail = s.substr(dash + 1);
        if (!tail.empty()) {
            parsed.prerelease.emplace();
            for (auto piece : piecesOf(tail)) parsed.prerelease->emplace_back(piece);
        }
    }
    for (auto piece : piecesOf(core)) {
        std::size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
        // Only leading digits count: "3b1" gives 3 and "x" gives 0.
        parsed.components.push_back(decimal(piece.substr(0, digits)).value_or(0));
    }
    return parsed;
}

int comparePrerelease(const std::optional<std::vector<std::string>>& first,
                      const std::optional<std::vector<std::string>>& second) {
    if (!first && !second) return 0;
    // A release outranks its own prereleases: 2.0 is above 2.0-beta.
    if (!first) return 1;
    if (!second) return -1;
    std::size_t shared = std::min(first->size(), second->size());
    for (std::size_t i = 0; i < shared; ++i) {
        const std::string& a = (*first)[i];
        const std::string& b = (*second)[i];
        if (a == b) continue;
        auto na = decimal(a);
        auto nb = decimal(b);
        // A numeric piece ranks below a word, so rc.1 comes before rc.x.
        if (na && !nb) return -1;
        if (na && nb) return *nb >= *na ? -1 : 1;
        if (!na && nb) return 1;
        return b < a ? 1 : -1;
    }
    if (first->size() == second->size()) return 0;
    // With equal shared pieces the shorter list is lower: alpha comes before alpha.1.
    return first->size() < second->size() ? -1 : 1;
}

bool isNewer(std::string_view candidateVersion, std::optional<std::int64_t> candidateBuild,
             std::string_view installedVersion, std::int64_t installedBuild) {
    ParsedVersion candidate = parseVersion(candidateVersion);
    ParsedVersion installed = parseVersion(installedVersion);
    std::size_t length = std::max(candidate.components.size(), installed.components.size());
    for (std::size_t i = 0; i < length; ++i) {
        // Absent components count as 0, so 1.2 equals 1.2.0, while 1.10 is above 1.9.
        std::int64_t c = i < candidate.components.size() ? candidate.components[i] : 0;
        std::int64_t n = i < installed.components.size() ? installed.components[i] : 0;
        if (c != n) return c > n;
    }
    int order = comparePrerelease(candidate.prerelease, installed.prerelease);
    if (order != 0) return order > 0;
    // An unknown or equal build is not newer.
    return candidateBuild && *candidateBuild > installedBuild;
}

}  // namespace updates
