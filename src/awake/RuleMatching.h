#pragma once
// The comparisons behind the rule kinds, apart from the system state they read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Network.h"

namespace awake {

// Same text when letter case is ignored.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// `needle` occurs in `haystack` when letter case is ignored.
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);

// An application named by its name (any letter case, with or without ".app") or its
// identifier. Whole names only: part of a name does not match.
bool matchesApp(std::string_view query, const std::optional<std::string>& bundleIdentifier,
                const std::optional<std::string>& localizedName);
// A volume named by its label or by the name of its mount folder.
bool matchesVolume(std::string_view query, const std::optional<std::string>& volumeName,
                   std::string_view lastPathComponent);

// A tunnel interface holding an address that leads somewhere: ppp and ipsec interfaces
// with a routable IPv4 or a global IPv6 address, tun, utun and WireGuard interfaces with a
// routable IPv4 address.
bool hasActiveVPN(const std::vector<platform::NetworkInterface>& interfaces);
bool routableIPv4(std::string_view address);
bool routableIPv6(std::string_view address);

}  // namespace awake
