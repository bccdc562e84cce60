#pragma once
// One clipboard item: the unit the history records, keeps, shows, saves and writes back.
// Also the privacy rules that decide what is never recorded.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ImageTranscoder.h"
#include "platform/Pasteboard.h"

namespace clipboard {

using platform::Bytes;

struct Clip {
    enum class Kind { text, files, image };

    Kind kind = Kind::text;
    std::string text;                // text
    std::vector<std::string> paths;  // files: absolute paths, in pasteboard order
    Bytes data;                      // image: encoded bytes
    bool png = true;                 // image: PNG when true, TIFF when false

    static Clip makeText(std::string text);
    static Clip makeFiles(std::vector<std::string> paths);
    static Clip makeImage(Bytes data, bool png);

    friend bool operator==(const Clip&, const Clip&) = default;

    // What the store's budgets count: UTF-8 bytes of a text, bytes of an image, and the
    // lengths of the file URLs (not the files' sizes).
    std::size_t bytes() const;
    // The one-line label of lists and search.
    std::string title() const;

    // Replaces the pasteboard content with this clip; the pasteboard's answer.
    bool write(platform::Pasteboard& pasteboard) const;

    // The clip to record from the pasteboard, or nothing (a private, excluded, unreadable or
    // oversized copy). `ignored` is the user's exclusion list. Safe off the main thread.
    static std::optional<Clip> read(platform::Pasteboard& pasteboard, std::string_view ignored,
                                    const platform::ImageTranscoder* transcoder);

    // Types whose presence on any item keeps a copy out of the history.
    static const std::set<std::string, std::less<>>& blocked();
    // Whether any item carries a blocked type or a password manager's "secret" hint: such a
    // copy is neither recorded nor rewritten.
    static bool marksPrivate(platform::Pasteboard& pasteboard, const std::vector<std::vector<std::string>>& items);
    static const std::vector<std::string_view>& imageFilenameExtensions();
    // The built-in excluded sources: prefixes of lower-cased application identifiers.
    static const std::vector<std::string_view>& excludedSourcePrefixes();

    // Whether copies from an application are kept out (an unknown application is).
    static bool excludes(std::optional<std::string_view> bundleId, std::string_view extra);
    static bool shouldPreferTextOverImage(const std::vector<std::string>& types, std::string_view text);
    static bool isLikelyImageURLOrFilename(std::string_view text);
};

// Read limits: more items than this are not recorded; TIFF images above the first are
// refused, and only those up to the second are re-encoded while reading.
inline constexpr std::size_t kMaxPasteboardItems = 100;
inline constexpr std::size_t kMaxTiffBytes = 67'108'864;
inline constexpr std::size_t kInlineTranscodeBytes = 2'097'152;

// "file:///a%20b" for "/a b".
std::string fileURL(std::string_view path);
// The path of a local file URL ("file:///x" or "file://localhost/x"), or nothing.
std::optional<std::string> pathOfFileURL(std::string_view url);
// "1.2 MB": a byte count in decimal units, as file sizes are shown.
std::string byteCountText(std::size_t bytes);

}  // namespace clipboard
