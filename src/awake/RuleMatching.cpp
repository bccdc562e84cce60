/*
 * Compares the text of a rule with names of applications and volumes, and judges from interface
 * names and addresses whether a VPN is up. Queries for applications and volumes are trimmed first,
 * and an empty one matches nothing.
 */
#include "awake/RuleMatching.h"

#include <algorithm>
#include <cctype>

#include "awake/AwakeOptions.h"

namespace awake {

namespace {

// Letter case folded for ASCII; other characters compare as they are.
char fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

std::string lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), fold);
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

// An empty needle is found in every haystack, so a caller that wants otherwise has to check for
// it.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
    return lower(haystack).find(lower(needle)) != std::string::npos;
}

bool matchesApp(std::string_view query, const std::optional<std::string>& bundleIdentifier,
                const std::optional<std::string>& localizedName) {
    auto q = trimmed(query);
    if (q.empty()) return false;
    // "Notes.app" is compared as "Notes". The second trim handles a space before the suffix, and a
    // query of just ".app" matches nothing.
    if (q.size() >= 4 && lower(q.substr(q.size() - 4)) == ".app") {
        q = trimmed(q.substr(0, q.size() - 4));
        if (q.empty()) return false;
    }
    if (bundleIdentifier && equalIgnoringCase(*bundleIdentifier, q)) return true;
    return localizedName && equalIgnoringCase(*localizedName, q);
}

bool matchesVolume(std::string_view query, const std::optional<std::string>& volumeName,
                   std::string_view lastPathComponent) {
    auto q = trimmed(query);
    if (q.empty()) return false;
    // A missing, empty or different label falls through to the folder name.
    if (volumeName && !volumeName->empty() && equalIgnoringCase(*volumeName, q)) return true;
    return equalIgnoringCase(lastPathComponent, q);
}

bool routableIPv4(std::string_view address) {
    auto a = trimmed(address);
    return !a.empty() && a != "0.0.0.0" && !startsWith(a, "127.") && !startsWith(a, "169.254.") &&
           a.find('.') != std::string::npos;
}

bool routableIPv6(std::string_view address) {
    auto a = lower(trimmed(address));
    return !a.empty() && a.find(':') != std::string::npos && a != "::1" && a != "::" && !startsWith(a, "fe80:");
}

bool hasActiveVPN(const std::vector<platform::NetworkInterface>& interfaces) {
    for (auto& i : interfaces) {
        // Names are matched by prefix, so "ppp0" and "wg-home" both count. An interface without a
        // suitable address does not end the search; the next one is still tried.
        bool pointToPoint = startsWith(i.name, "ppp") || startsWith(i.name, "ipsec");
        bool tunnel = startsWith(i.name, "tun") || startsWith(i.name, "utun") || startsWith(i.name, "wg");
        if (!pointToPoint && !tunnel) continue;
        if (std::ranges::any_of(i.ipv4, [](auto& a) { return routableIPv4(a); })) return true;
        // IPv6 on tun-style interfaces is often only the tunnel's own link: not counted.
        if (pointToPoint && std::ranges::any_of(i.ipv6, [](auto& a) { return routableIPv6(a); })) return true;
    }
    return false;
}

}  // namespace awake
