/*
 * Turns the release feed's JSON text into a ReleaseManifest and decides whether its download
 * address, checksum and signature are acceptable. decode judges shape alone: a manifest it returns
 * may still name a foreign host, hold a malformed checksum or carry no signature, so
 * safeDownloadURL, normalizedSHA256 and verifySignature have to pass before a download starts.
 * These checks share no state and report failure as an empty optional or false, without a reason.
 * signingPayload ties the record to its signature by rebuilding the signed text from the decoded
 * fields.
 */
#include "updates/ReleaseManifest.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Crypto.h"
#include "base/JsonReading.h"
#include "base/Text.h"
#include "updates/Base64Url.h"

namespace updates {

namespace {
using json = nlohmann::json;

std::string trimmed(std::string_view s) { return std::string(base::trimmedSpace(s)); }

std::string lowered(std::string s) {
    // tolower is defined for unsigned char values and EOF; a negative plain char passed to it
    // would be undefined behaviour.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The member's value, with null read as absent.
const json* member(const json& doc, const char* key) {
    // The result points into `doc` and lasts no longer than it does.
    auto it = doc.find(key);
    return it == doc.end() || it->is_null() ? nullptr : &*it;
}

// Reads an optional member into `out`; false when it holds the wrong type.
bool readText(const json& doc, const char* key, std::optional<std::string>& out) {
    const json* v = member(doc, key);
    // Absence is a success that leaves `out` empty, so a caller that requires the key must test
    // `out` as well, as decode does for version and downloadURL.
    if (!v) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool readBuild(const json& doc, std::optional<std::int64_t>& out) {
    const json* v = member(doc, "build");
    if (!v) return true;
    // is_number_integer is true for unsigned values too, so the second test is what leaves
    // negative numbers to this branch.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
        out = v->get<std::int64_t>();
        return true;
    }
    // The parser keeps non-negative integers unsigned; beyond 63 bits they do not fit.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) {
        // 9223372036854775807 still fits; one more fails the test above, and decode then refuses
        // the whole manifest.
        out = static_cast<std::int64_t>(v->get<std::uint64_t>());
        return true;
    }
    return false;
}

bool readNotes(const json& doc, std::optional<std::vector<std::string>>& out) {
    const json* v = member(doc, "notes");
    if (!v) return true;
    if (!v->is_array()) return false;
    // Collected apart from `out`, so that a line of the wrong type halfway through leaves `out`
    // untouched.
    std::vector<std::string> notes;
    for (const auto& line : *v) {
        if (!line.is_string()) return false;
        notes.push_back(line.get<std::string>());
    }
    out = std::move(notes);
    return true;
}

// Any byte that parsers read differently (white space, controls, "\\", non-ASCII) refuses
// the address, so that the host checked here is the one a download would reach.
bool plainUrlText(std::string_view url) {
    return std::ranges::all_of(url, [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '\\'; });
}
}  // namespace

std::optional<ReleaseManifest> ReleaseManifest::decode(std::string_view text) {
    auto doc = base::parseJson(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    ReleaseManifest m;
    std::optional<std::string> version, downloadURL;
    if (!readText(*doc, "version", version) || !version) return std::nullopt;
    if (!readText(*doc, "downloadURL", downloadURL) || !downloadURL) return std::nullopt;
    m.version = std::move(*version);
    m.downloadURL = std::move(*downloadURL);
    // A wrong type in an optional member refuses the manifest instead of dropping the field.
    if (!readBuild(*doc, m.build) || !readText(*doc, "publishedAt", m.publishedAt) ||
        !readText(*doc, "sha256", m.sha256) || !readNotes(*doc, m.notes) || !readText(*doc, "signature", m.signature))
        return std::nullopt;
    return m;
}

std::string ReleaseManifest::encode() const {
    // An ordered object keeps the keys in the order they are written.
    nlohmann::ordered_json doc;
    doc["version"] = version;
    if (build) doc["build"] = *build;
    if (publishedAt) doc["publishedAt"] = *publishedAt;
    doc["downloadURL"] = downloadURL;
    if (sha256) doc["sha256"] = *sha256;
    if (notes) doc["notes"] = *notes;
    if (signature) doc["signature"] = *signature;
    // dump throws on strings that are not valid UTF-8, so fields filled in by hand must be.
    return doc.dump();
}

std::string ReleaseManifest::signingPayload() const {
    // Version "1.4" without build or checksum gives "1.4|0|", the address and a final "|". The
    // text must match the signed one byte for byte, so a change to the order, the separators or
    // the defaults here invalidates existing signatures.
    return version + "|" + std::to_string(build.value_or(0)) + "|" + downloadURL + "|" +
           (sha256 ? lowered(trimmed(*sha256)) : std::string());
}

std::optional<ReleaseKey> releaseKeyFromBase64(std::string_view text) {
    auto bytes = base::decodeBase64(text);
    // The size has to be tested before the copy below, which writes into a fixed array of 32
    // bytes.
    if (!bytes || bytes->size() != 32 || !base::validEd25519PublicKey(*bytes)) return std::nullopt;
    ReleaseKey key;
    std::ranges::copy(*bytes, key.begin());
    return key;
}

std::optional<std::string> safeDownloadURL(const ReleaseManifest& manifest, std::string_view makerHost) {
    std::string_view url = manifest.downloadURL;
    if (!plainUrlText(url)) return std::nullopt;
    auto colon = url.find("://");
    if (colon == std::string_view::npos || lowered(std::string(url.substr(0, colon))) != "https") return std::nullopt;
    std::string_view authority = url.substr(colon + 3);
    // The authority ends at the first slash, question mark or hash; without one, find_first_of
    // gives npos and the whole rest is taken. "host:8443/a?b" leaves "host:8443".
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // A user name or password, even an empty one.
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view hostPart = authority;
    // Splitting at the first colon also refuses a bracketed IPv6 address, because what follows
    // that colon is not all digits.
    if (auto portColon = authority.find(':'); portColon != std::string_view::npos) {
        hostPart = authority.substr(0, portColon);
        std::string_view port = authority.substr(portColon + 1);
        // The length and digit tests come before stoi, which would throw on other text or on a
        // number too large for int. Five digits reach at most 99999, so the range test can then
        // refuse 65536 and above.
        if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(std::string(port)) > 65535)
            return std::nullopt;
    }
    // The whole host is compared, so a subdomain or a longer name that merely ends in makerHost
    // does not pass.
    if (hostPart.empty() || lowered(std::string(hostPart)) != lowered(std::string(makerHost))) return std::nullopt;
    return manifest.downloadURL;
}

std::optional<std::string> normalizedSHA256(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Trimmed and lower-cased just as in signingPayload, so the digest handed to the installer is
    // the one the signature covers.
    std::string digest = lowered(trimmed(*text));
    if (digest.size() != 64) return std::nullopt;
    if (!std::ranges::all_of(digest, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    return digest;
}

bool verifySignature(const ReleaseManifest& manifest, const std::optional<ReleaseKey>& key) {
    if (!manifest.signature) return false;
    std::string text = trimmed(*manifest.signature);
    // No key, for instance because releaseKeyFromBase64 refused its text, means no manifest
    // verifies.
    if (text.empty() || !key) return false;
    auto signature = decodeBase64Url(text);
    if (!signature || signature->size() != 64) return false;
    return base::verifyEd25519(*key, manifest.signingPayload(), *signature);
}

}  // namespace updates
