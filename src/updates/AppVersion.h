#pragma once
// Release order: whether a version and build from the feed come after the running ones.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

struct ParsedVersion {
    std::vector<std::int64_t> components;
    std::optional<std::vector<std::string>> prerelease;  // absent without a "-" tail
    bool operator==(const ParsedVersion&) const = default;
};

// Trims, drops a leading "v" and any "+metadata", splits the "-" tail into pre-release
// identifiers, and reads each dotted core piece by its leading digits ("2b" is 2, "beta" 0).
ParsedVersion parseVersion(std::string_view text);
// -1, 0 or 1: whether `first` comes before, with or after `second`; a release comes after its
// pre-releases. Numeric identifiers of equal value but different text ("01", "1") put the
// first argument first both ways round, so neither counts as newer than the other.
int comparePrerelease(const std::optional<std::vector<std::string>>& first,
                      const std::optional<std::vector<std::string>>& second);
// Versions first; with equal versions only a candidate build greater than the installed one
// is newer, and a candidate without a build never is.
bool isNewer(std::string_view candidateVersion, std::optional<std::int64_t> candidateBuild,
             std::string_view installedVersion, std::int64_t installedBuild);

}  // namespace updates
