/*
 * Converts between file URIs and paths and keeps a list of paths without duplicates. Paths are
 * tidied as text for storage but compared by a key that follows links, so a link stays on the
 * shelf under its own name. Keys are worked out anew at each add or remove, so they follow the
 * links as they are on disk at that moment.
 */
#include "tools/ShelfFiles.h"

#include <cctype>
#include <filesystem>
#include <unordered_set>

#include "base/Text.h"

namespace tools {

namespace fs = std::filesystem;

namespace {

// The casts matter: tolower is undefined for the negative values a plain char may hold above 0x7F.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Stops at one character so that the root "/" survives.
std::string withoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::optional<std::string> localPathOfUri(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size() || !equalsIgnoringCase(uri.substr(0, scheme.size()), scheme)) return std::nullopt;
    auto rest = uri.substr(scheme.size());
    // A query or fragment is no part of a file's name.
    if (auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        auto host = rest.substr(0, slash);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
        if (slash == std::string_view::npos) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // Decoded only after the cut above, so an escaped "%23" stays in the name as "#" instead of
    // starting a fragment.
    auto path = base::percentDecodedBytes(rest);
    // The explicit length 3 keeps the leading NUL in the set; a plain literal would end there.
    if (!path || path->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos) return std::nullopt;
    return path;
}

std::string uriOfPath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // One escape per byte, high half first: a space (0x20) becomes "%20", 0xC3 becomes
            // "%C3".
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::vector<std::string> parseUriList(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        // A last line without a line feed still counts; emptying `text` then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        out.emplace_back(line);
    }
    return out;
}

std::string ShelfFiles::standardized(std::string_view path) {
    // Works on the text alone: "/a/./b/../c/" becomes "/a/c", even if "b" is a link to somewhere
    // else.
    return withoutTrailingSlash(fs::path(path).lexically_normal().string());
}

std::string ShelfFiles::canonicalKey(std::string_view path) {
    std::error_code ec;
    // Dots go before links are followed, as in standardized(), so the key belongs to the path that
    // is stored.
    fs::path normal = fs::path(path).lexically_normal();
    fs::path resolved = fs::weakly_canonical(normal, ec);
    if (ec) resolved = normal;  // a link loop: the spelling is all there is
    return withoutTrailingSlash(resolved.lexically_normal().string());
}

std::size_t ShelfFiles::add(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    paths.reserve(uris.size());
    for (auto& uri : uris)
        if (auto path = localPathOfUri(uri)) paths.push_back(std::move(*path));
    return addPaths(paths);
}

std::size_t ShelfFiles::addPaths(const std::vector<std::string>& paths) {
    std::unordered_set<std::string> keys;
    keys.reserve(paths_.size() + paths.size());
    for (auto& p : paths_) keys.insert(canonicalKey(p));
    std::size_t added = 0;
    for (auto& path : paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) continue;
        auto standard = standardized(path);
        // The insert also remembers the key, so of "/a/b" and "/a/./b" in one call only the first
        // is added.
        if (!keys.insert(canonicalKey(standard)).second) continue;
        paths_.push_back(std::move(standard));
        ++added;
    }
    return added;
}

void ShelfFiles::remove(std::string_view path) {
    auto key = canonicalKey(path);
    std::erase_if(paths_, [&](const std::string& p) { return p == path || canonicalKey(p) == key; });
}

void ShelfFiles::removeAll(const std::vector<std::string>& paths) {
    // Gathered first, so each path to remove is resolved once and not again for every entry.
    std::unordered_set<std::string> keys;
    for (auto& p : paths) keys.insert(canonicalKey(p));
    std::erase_if(paths_, [&](const std::string& p) { return keys.contains(canonicalKey(p)); });
}

}  // namespace tools
