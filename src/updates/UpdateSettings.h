#pragma once
// What the updates subsystem takes from the build: the maker's host, the release key, the
// support and product addresses, and the running version. The program passes the build's
// values; tests pass their own (a loopback host, a test key).
#include <cstdint>
#include <optional>
#include <string>

namespace updates {

struct UpdateSettings {
    std::string host;        // lower-case; empty: no updates
    std::string releaseKey;  // standard Base64 of the 32-byte Ed25519 key; empty: no updates
    std::string supportAddress;
    std::string productAddress;
    std::string version = "1.0.0";
    std::int64_t build = 1;
    std::optional<std::string> feedAddress;  // in place of https://<host>/releases/latest.json
    std::string caFile;                      // extra trusted certificates (empty: the system's)

    static UpdateSettings fromBuild();
    // The feed's address when there is a host and a key and it is https on exactly the host
    // with no user or password; nothing otherwise.
    std::optional<std::string> feedURL() const;
};

// A build number as text: an optional sign, then digits, within 64 bits; 1 otherwise.
std::int64_t buildNumberOf(const std::string& text);

}  // namespace updates
