#pragma once
// The file shelf's content: local files and folders by path, in the order first added, one
// entry per file however its path or URI was spelled. The shelf keeps references only.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The local path a URI names: "file:" with no host, an empty one or "localhost", percent
// escapes decoded to bytes (names need not be UTF-8). None for other schemes, remote hosts,
// bad escapes, relative paths and paths holding a NUL or line break.
std::optional<std::string> localPathOfUri(std::string_view uri);
// The URI of a local path, with every byte outside the unreserved set and "/" escaped.
std::string uriOfPath(std::string_view path);
// The entries of a text/uri-list: CRLF or LF lines, "#" comments and blank lines skipped.
std::vector<std::string> parseUriList(std::string_view text);

class ShelfFiles {
public:
    // The paths of the shelf, in order; each absolute and without "." or "..".
    const std::vector<std::string>& paths() const { return paths_; }
    bool empty() const { return paths_.empty(); }
    std::size_t size() const { return paths_.size(); }

    // Appends the local files of a list of URIs that are not on the shelf yet; returns how
    // many were added. A URI named twice keeps the place of its first occurrence.
    std::size_t add(const std::vector<std::string>& uris);
    // As add, for absolute paths (a file chooser's answer).
    std::size_t addPaths(const std::vector<std::string>& paths);
    // Removes every entry with the canonical key of `path`.
    void remove(std::string_view path);
    void removeAll(const std::vector<std::string>& paths);
    void clear() { paths_.clear(); }

    // What identifies a file however it is spelled: the normalised path with its links
    // resolved (as far as they resolve: a loop or a missing file keeps the rest as written).
    static std::string canonicalKey(std::string_view path);
    // An absolute path without "." and ".." components or a trailing "/".
    static std::string standardized(std::string_view path);

private:
    std::vector<std::string> paths_;
};

}  // namespace tools
