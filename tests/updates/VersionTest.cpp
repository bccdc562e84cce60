// Release order: whether the feed's release comes after the running one.
#include <gtest/gtest.h>

#include "updates/AppVersion.h"

using updates::comparePrerelease;
using updates::isNewer;
using updates::parseVersion;
using List = std::optional<std::vector<std::string>>;

// Three table tests follow the release order from the bottom up: a text becomes numbers and
// pre-release identifiers, two identifier lists are compared, and isNewer joins both with the
// build numbers. The tables share no state, and each is walked by one loop that names the failing
// inputs, so a new rule needs only a new row.
TEST(Version, ParsesCorePrereleaseAndIgnoresMetadata) {
    struct Case {
        const char* text;
        // Empty parts are dropped, so "V1..4." gives {1, 4}. A part keeps its leading digits, and
        // one with none, or too large, counts as 0: "1.2b.beta" gives {1, 2, 0}.
        std::vector<std::int64_t> components;
        // No list and an empty list are different results: "1.0.0-" gives nullopt, "1.0.0-..." an
        // empty list.
        List prerelease;
    };
    const Case cases[] = {
        {"1.2.3", {1, 2, 3}, std::nullopt},
        {"  v2.0\n", {2, 0}, std::nullopt},
        {"V1..4.", {1, 4}, std::nullopt},
        {"1.2b.beta", {1, 2, 0}, std::nullopt},
        {"1.0.0-beta.2", {1, 0, 0}, List{{"beta", "2"}}},
        {"1.0.0-beta..2+build.7", {1, 0, 0}, List{{"beta", "2"}}},
        {"1.0.0-...", {1, 0, 0}, List{std::vector<std::string>{}}},
        {"1.0.0-", {1, 0, 0}, std::nullopt},
        {"1.0.0+5-rc", {1, 0, 0}, std::nullopt},
        {"99999999999999999999.1", {0, 1}, std::nullopt},  // beyond 64 bits
        {"", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = parseVersion(c.text);
        EXPECT_EQ(parsed.components, c.components) << c.text;
        EXPECT_EQ(parsed.prerelease, c.prerelease) << c.text;
    }
}

TEST(Version, ComparesPrereleaseIdentifiers) {
    struct Case {
        List first, second;
        // Compared exactly, so comparePrerelease must return -1, 0 or 1 and not just a number of
        // the right sign.
        int order;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0},
        {std::nullopt, List{{"beta"}}, 1},
        {List{{"beta"}}, std::nullopt, -1},
        {List{{"beta", "2"}}, List{{"beta", "1"}}, 1},
        {List{{"beta", "11"}}, List{{"beta", "2"}}, 1},
        {List{{"rc"}}, List{{"beta"}}, 1},
        {List{{"1"}}, List{{"alpha"}}, -1},  // numeric before text
        {List{{"alpha"}}, List{{"1"}}, 1},
        {List{{"alpha", "1"}}, List{{"alpha"}}, 1},
        {List{{"alpha"}}, List{{"alpha", "1"}}, -1},
        {List{{"01"}}, List{{"1"}}, -1},  // equal values, different texts: the first comes first
        {List{{"1"}}, List{{"01"}}, -1},
        {List{{"Beta"}}, List{{"beta"}}, -1},  // character-code order: upper case first
        {List{{"+2"}}, List{{"-3"}}, 1},
    };
    // The message calls front() on a present list, so a row needs nullopt or at least one
    // identifier.
    for (const auto& c : cases)
        EXPECT_EQ(comparePrerelease(c.first, c.second), c.order)
            << (c.first ? c.first->front() : "-") << " against " << (c.second ? c.second->front() : "-");
}

TEST(Version, ReleaseOrder) {
    struct Case {
        const char* candidate;
        // Only the candidate may lack a build. With equal versions that means not newer, even
        // against build 0.
        std::optional<std::int64_t> candidateBuild;
        const char* installed;
        std::int64_t installedBuild;
        // Core numbers decide first, then the pre-release, then the builds: "1.9" build 99 loses
        // to "1.10" build 1. Pre-releases "01" and "1" differ as texts, so there build 50 against
        // 1 changes nothing.
        bool newer;
    };
    const Case cases[] = {
        {"1.2", 43, "1.2.0", 42, true},  // equal versions: the builds decide
        {"1.2", 42, "1.2.0", 42, false},
        {"1.2", std::nullopt, "1.2.0", 0, false},  // without a build never newer
        {"1.10", std::nullopt, "1.9", 1, true},
        {"1.9", 99, "1.10", 1, false},
        {"v2.0", std::nullopt, "1.9.9", 1, true},
        {"1.0.0", std::nullopt, "1.0.0-beta", 1, true},
        {"1.0.0-beta", 99, "1.0.0", 1, false},
        {"1.0.0-beta.2", std::nullopt, "1.0.0-beta.1", 1, true},
        {"1.0.0-beta.11", std::nullopt, "1.0.0-beta.2", 1, true},
        {"1.0.0-rc", std::nullopt, "1.0.0-beta", 1, true},
        {"1.0.0-alpha.1", std::nullopt, "1.0.0-alpha", 1, true},
        {"1.0.0+5", 2, "1.0.0", 1, true},  // metadata ignored: the builds decide
        {"1.0.0+5", 1, "1.0.0", 1, false},
        {"1.0.0-01", 50, "1.0.0-1", 1, false},  // neither "01" nor "1" comes after the other
        {"1.0.0-1", 50, "1.0.0-01", 1, false},
        {"1.0.01", 2, "1.0.1", 1, true},  // in the core "01" is the number 1
        {"2.0.0", std::nullopt, "10.0", 1, false},
        {"1.2.0.1", std::nullopt, "1.2", 1, true},
        {"garbage", 5, "0", 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(c.candidate, c.candidateBuild, c.installed, c.installedBuild), c.newer)
            << c.candidate << " against " << c.installed;
}
