#pragma once
// The release feed's record and the checks that decide whether it can be trusted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updates {

struct ReleaseManifest {
    std::string version;
    std::optional<std::int64_t> build;
    std::optional<std::string> publishedAt;
    std::string downloadURL;
    std::optional<std::string> sha256;
    std::optional<std::vector<std::string>> notes;
    std::optional<std::string> signature;
    bool operator==(const ReleaseManifest&) const = default;

    // Nothing when "version" or "downloadURL" is missing or a present key holds the wrong
    // type (a "build" written 42.0 or 4e1 is not an integer); null counts as absent and
    // unknown keys are ignored.
    static std::optional<ReleaseManifest> decode(std::string_view json);
    // The keys in a fixed order, absent fields left out.
    std::string encode() const;
    // What the maker signs: version|build|downloadURL|sha256, the build 0 when absent and the
    // checksum trimmed and lower-cased.
    std::string signingPayload() const;
};

using ReleaseKey = std::array<std::uint8_t, 32>;

// The release key from its standard Base64 text; nothing when it does not decode to 32 bytes.
std::optional<ReleaseKey> releaseKeyFromBase64(std::string_view text);

// The download address when it is https, carries no user or password and names exactly
// `makerHost` (any letter case); nothing otherwise.
std::optional<std::string> safeDownloadURL(const ReleaseManifest& manifest, std::string_view makerHost);
// 64 lower-case hex digits after trimming; nothing otherwise.
std::optional<std::string> normalizedSHA256(const std::optional<std::string>& text);
// A base64url Ed25519 signature of exactly 64 bytes over the signing payload, by `key`.
bool verifySignature(const ReleaseManifest& manifest, const std::optional<ReleaseKey>& key);

}  // namespace updates
