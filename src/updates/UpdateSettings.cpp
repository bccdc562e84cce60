/*
 * Builds the updates settings from the build's values and derives the feed address, or none when
 * the host or the key cannot be used.
 */
#include "updates/UpdateSettings.h"

#include <charconv>

#include "updates/BuildSettings.h"
#include "updates/ReleaseManifest.h"

namespace updates {

std::int64_t buildNumberOf(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // One plus is dropped by hand because from_chars refuses it, though it reads a minus: "+12"
    // gives 12, while "++12" and "12a" give 1.
    if (s.empty() || s.front() == '+') return 1;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return 1;
    return value;
}

UpdateSettings UpdateSettings::fromBuild() {
    UpdateSettings s;
    s.host = build::updateHost;
    s.releaseKey = build::releaseKey;
    s.supportAddress = build::supportAddress;
    s.productAddress = build::productAddress;
    s.version = build::version;
    s.build = buildNumberOf(build::buildNumber);
    return s;
}

std::optional<std::string> UpdateSettings::feedURL() const {
    if (host.empty() || !releaseKeyFromBase64(releaseKey)) return std::nullopt;
    // The same rule as a release's address: https, no user, exactly the maker's host.
    ReleaseManifest probe;
    // A feedAddress that is set replaces the default address but has to pass the same check.
    probe.downloadURL = feedAddress.value_or("https://" + host + "/releases/latest.json");
    return safeDownloadURL(probe, host);
}

}  // namespace updates
