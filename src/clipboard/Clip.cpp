/*
 * Turns what a pasteboard offers into at most one Clip, and writes a Clip back as pasteboard
 * items. read() works in a fixed order: item types and count, privacy marks and source application
 * first, then files, text and images, so that a refused copy's content is not fetched. File
 * entries pass through pathOfFileURL() on the way in and fileURL() on the way out, and bytes()
 * measures the same URLs. The statics are constant tables, so calls share no changing state.
 */
#include "clipboard/Clip.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/Paths.h"
#include "clipboard/PasteboardTypes.h"
#include "clipboard/Text.h"

namespace clipboard {

namespace {

constexpr std::size_t kTitleGraphemes = 180;

// The slash counts as unreserved, so that fileURL() leaves path separators readable. Ranges are
// spelled out to keep the answer independent of the locale.
bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// The -1 lets pathOfFileURL() tell a real escape from a stray percent sign.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Trailing slashes go first, so "/a/b/" gives "b". The root stays "/": the loop stops at one
// character and the size test then returns it whole. A name without a slash comes back unchanged.
std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

// A text's characters that the title keeps at its ends: Unicode space separators and tabs.
bool isTitleBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Line feeds are not blanks here; title() has turned them into spaces before it calls this.
std::string trimTitleBlanks(std::string_view text) { return std::string(text::trimCodePoints(text, isTitleBlank)); }

// `from` must not be empty: an empty string is found at every position, and the loop would not
// end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Continues after the inserted text, so a replacement that contains `from` is not replaced
        // again.
        pos += to.size();
    }
    return text;
}

bool contains(const std::vector<std::string>& types, std::string_view type) {
    return std::find(types.begin(), types.end(), type) != types.end();
}

template <std::size_t N>
bool containsAny(const std::vector<std::string>& types, const std::array<std::string_view, N>& wanted) {
    return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view w) { return contains(types, w); });
}

// Copies the bytes without checking their encoding; callers that need UTF-8 pass the result on to
// text::validUtf8.
std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The file paths of a URI list; comments and blank lines are skipped, other schemes dropped.
std::vector<std::string> filePathsOf(const Bytes& uriList, std::size_t* lines) {
    std::vector<std::string> out;
    std::string all = asText(uriList);
    std::size_t start = 0;
    // The `<=` allows one more round for the empty tail after a final line feed: with "a\n", start
    // becomes 2, the line is blank and skipped, and start = 3 ends the loop.
    while (start <= all.size()) {
        auto end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string_view line(all.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trimWhitespace(line);
        if (!line.empty() && line.front() != '#') {
            // Counts an entry before its scheme is known, and adds to the caller's total, so that
            // read() can hold several lists together against one limit.
            ++*lines;
            if (auto path = pathOfFileURL(line)) out.push_back(std::move(*path));
        }
        start = end + 1;
    }
    return out;
}

bool hasUnicodeWhitespace(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i itself, which is why the loop has no increment, and gives a negative
        // c for malformed bytes; those do not count as white space.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && (u_isUWhiteSpace(c) || c == '\n' || c == '\r')) return true;
    }
    return false;
}

// Counts code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9 and counts once. This
// relies on the text being UTF-8.
std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

Clip Clip::makeText(std::string value) {
    Clip c;
    c.kind = Kind::text;
    c.text = std::move(value);
    return c;
}

Clip Clip::makeFiles(std::vector<std::string> files) {
    Clip c;
    c.kind = Kind::files;
    c.paths = std::move(files);
    return c;
}

Clip Clip::makeImage(Bytes bytes, bool isPng) {
    Clip c;
    c.kind = Kind::image;
    c.data = std::move(bytes);
    c.png = isPng;
    return c;
}

std::size_t Clip::bytes() const {
    switch (kind) {
    case Kind::text: return text.size();
    case Kind::image: return data.size();
    case Kind::files: {
        std::size_t total = 0;
        for (const auto& p : paths) total += fileURL(p).size();
        return total;
    }
    }
    return 0;
}

std::string Clip::title() const {
    switch (kind) {
    case Kind::text: {
        // Cutting first spares the replacements below from running over the whole of a long text.
        std::string head = text::prefixGraphemes(text, kTitleGraphemes);
        // "\r\n" must go before "\n", so that such a line end becomes one space; the other way
        // round, the "\r" would be left behind.
        head = replaceAll(replaceAll(std::move(head), "\r\n", " "), "\n", " ");
        head = trimTitleBlanks(head);
        return head.empty() ? "Whitespace text" : head;
    }
    case Kind::files: {
        std::string out;
        for (const auto& p : paths) {
            if (!out.empty()) out += ", ";
            out += lastComponent(p);
        }
        return out;
    }
    case Kind::image: return std::string(png ? "PNG image, " : "TIFF image, ") + byteCountText(data.size());
    }
    return {};
}

bool Clip::write(platform::Pasteboard& pasteboard) const {
    auto bytesOf = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
    std::vector<platform::PasteboardItem> items;
    switch (kind) {
    case Kind::text: {
        // One item offers the same bytes under three text types, so that a reader knowing any one
        // of them can paste.
        auto& item = items.emplace_back();
        for (auto type : {types::kText[0], types::kText[1], types::kText[2]})
            item.representations.emplace_back(std::string(type), bytesOf(text));
        break;
    }
    case Kind::image:
        items.push_back({{{std::string(png ? types::kPng : types::kTiff), data}}});
        break;
    case Kind::files:
        // Each file becomes its own item, with the plain path beside the URL for targets that take
        // only text. read() looks at URI lists before text, so items of this shape are taken as
        // files.
        for (const auto& p : paths)
            items.push_back({{{std::string(types::kUriList), bytesOf(fileURL(p))},
                              {std::string(types::kText[0]), bytesOf(p)}}});
        break;
    }
    return pasteboard.write(items);
}

const std::set<std::string, std::less<>>& Clip::blocked() {
    // std::less<> lets a lookup use a string_view without building a string.
    static const std::set<std::string, std::less<>> types{
        "org.nspasteboard.ConcealedType",
        "org.nspasteboard.TransientType",
        "org.nspasteboard.AutoGeneratedType",
        "com.apple.is-remote-clipboard",
        "de.petermaurer.TransientPasteboardType",
        "com.typeit4me.clipping",
        "com.agilebits.onepassword",
    };
    return types;
}

bool Clip::marksPrivate(platform::Pasteboard& pasteboard, const std::vector<std::vector<std::string>>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const auto& type : items[i]) {
            if (blocked().contains(type)) return true;
            if (type == types::kPasswordHint) {
                // The position in `items` is also the item index that the pasteboard is asked for,
                // so `items` must be the unfiltered result of itemTypes(). A hint marks the copy
                // only when its trimmed content equals the secret word; with any other content the
                // search goes on.
                auto hint = pasteboard.data(i, type);
                if (hint && text::trimWhitespace(text::validUtf8(asText(*hint))) == types::kPasswordHintSecret)
                    return true;
            }
        }
    }
    return false;
}

// Entries are lower case and without a dot, the form in which isLikelyImageURLOrFilename()
// compares them.
const std::vector<std::string_view>& Clip::imageFilenameExtensions() {
    static const std::vector<std::string_view> extensions{"png", "jpg", "jpeg", "gif", "webp", "tiff",
                                                          "tif", "heic", "heif", "bmp", "svg", "avif"};
    return extensions;
}

// New entries must be lower case, because excludes() lowers the identifier but not the prefix. As
// prefixes they reach further than the name itself: "bitwarden" also covers "bitwarden-desktop".
const std::vector<std::string_view>& Clip::excludedSourcePrefixes() {
    // Desktop-file ids and window classes (lower-cased) of the password managers people run
    // on Linux, then the system's own password stores and the program itself.
    static const std::vector<std::string_view> prefixes{
        "org.keepassxc.",          "keepassxc",           // KeePassXC
        "keepass2",                                       // KeePass
        "com.bitwarden.",          "bitwarden",           // Bitwarden
        "1password",                                      // 1Password
        "org.gnome.world.secrets", "gnome-passwordsafe",  // Secrets
        "org.gnome.seahorse.",     "seahorse",            // Passwords and Keys
        "org.kde.kwalletmanager",  "kwalletmanager",      // KWallet Manager
        "enpass",                                         // Enpass
        "me.proton.pass",          "proton-pass",         // Proton Pass
        "nordpass",                                       // NordPass
        "qtpass",                                         // QtPass
        "buttercup",                                      // Buttercup
        "pwsafe",                                         // Password Safe
        "com.apple.passwords",     "com.apple.keychainaccess",
        base::kBundleIdentifier,
    };
    return prefixes;
}

bool Clip::excludes(std::optional<std::string_view> bundleId, std::string_view extra) {
    if (!bundleId || bundleId->empty()) return true;
    std::string id = text::asciiLower(*bundleId);
    for (auto prefix : excludedSourcePrefixes())
        if (id.starts_with(prefix)) return true;
    // The user's entries are split at commas and white space and must equal the whole identifier,
    // unlike the built-in prefixes. With "Foo, org.bar" and the identifier "org.Bar", "foo"
    // differs and "org.bar" matches.
    std::string list = text::asciiLower(extra);
    std::size_t i = 0;
    while (i < list.size()) {
        // std::isspace is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes; hence the cast.
        auto isSeparator = [](char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)); };
        while (i < list.size() && isSeparator(list[i])) ++i;
        std::size_t start = i;
        while (i < list.size() && !isSeparator(list[i])) ++i;
        if (i > start && std::string_view(list).substr(start, i - start) == id) return true;
    }
    return false;
}

bool Clip::shouldPreferTextOverImage(const std::vector<std::string>& offered, std::string_view value) {
    // Sought anywhere in the lower-cased type name, so these must be lower case too. Such types
    // suggest a document or table whose image is just a rendering of the text.
    static constexpr std::array<std::string_view, 13> richFragments{
        "com.microsoft.excel",  "com.microsoft.word",    "com.microsoft.powerpoint",
        "com.microsoft.office", "com.microsoft.ole",     "org.openxmlformats.",
        "com.apple.iwork",      "com.apple.pages",       "com.apple.numbers",
        "com.apple.keynote",    "com.figma",             "public.tab-separated-values-text",
        "public.comma-separated-values-text"};
    if (containsAny(offered, types::kRtf) || contains(offered, types::kTabular)) return true;
    for (const auto& type : offered) {
        auto lower = text::asciiLower(type);
        for (auto fragment : richFragments)
            if (lower.find(fragment) != std::string::npos) return true;
    }
    // HTML alone is ambiguous, since an image copied from a web page can carry it too. If the text
    // is merely the image's address or file name, the image is the better record; otherwise the
    // text is.
    if (contains(offered, types::kHtml)) return !isLikelyImageURLOrFilename(value);
    return false;
}

bool Clip::isLikelyImageURLOrFilename(std::string_view value) {
    auto t = text::trimWhitespace(value);
    if (t.empty()) return false;
    if (t.find('\n') != std::string_view::npos || t.find('\r') != std::string_view::npos) return false;
    auto lower = text::asciiLower(t);
    bool whitespace = hasUnicodeWhitespace(t);
    // A web address counts whatever it ends in, as image addresses often have no extension.
    if ((lower.starts_with("http://") || lower.starts_with("https://")) && !whitespace) return true;
    // Long text with spaces is taken as prose even if it ends in ".png", while "my photo.png", at
    // 12 characters, goes on to the extension test.
    if (whitespace && characterCount(t) > 120) return false;
    // Looking at the last component keeps a dot in a directory name from counting:
    // "dir.png/readme" gives "readme", which has no extension.
    auto name = lastComponent(lower);
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return false;
    auto extension = std::string_view(name).substr(dot + 1);
    const auto& known = imageFilenameExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

std::optional<Clip> Clip::read(platform::Pasteboard& pasteboard, std::string_view ignored,
                               const platform::ImageTranscoder* transcoder) {
    auto items = pasteboard.itemTypes();
    if (!items) return std::nullopt;
    for (const auto& item : *items)
        if (contains(item, types::kGenerator)) return std::nullopt;
    // Checked before marksPrivate() so that its walk, which may fetch data, covers at most
    // kMaxPasteboardItems items.
    if (items->empty() || items->size() > kMaxPasteboardItems) return std::nullopt;

    if (marksPrivate(pasteboard, *items)) return std::nullopt;

    // The first item that carries the source type speaks for the whole copy; the break keeps later
    // ones from being asked. An empty identifier is refused, since excludes() treats it as
    // unknown.
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (!contains((*items)[i], types::kSource)) continue;
        auto source = pasteboard.data(i, std::string(types::kSource));
        if (source) {
            auto id = text::validUtf8(asText(*source));
            if (excludes(id, ignored)) return std::nullopt;
        }
        break;
    }

    // A copy counts as files only when every item has a URI list. The list of items is not empty
    // here, so all_of cannot succeed for want of items.
    bool allFiles = std::all_of(items->begin(), items->end(), [](const auto& t) { return contains(t, types::kUriList); });
    if (allFiles) {
        std::vector<std::string> paths;
        std::size_t entries = 0;
        for (std::size_t i = 0; i < items->size(); ++i)
            if (auto list = pasteboard.data(i, std::string(types::kUriList)))
                for (auto& p : filePathsOf(*list, &entries)) paths.push_back(std::move(p));
        // One list may carry many files: each counts against the item limit.
        if (entries > kMaxPasteboardItems) return std::nullopt;
        // Lists without a local path, such as one holding a web link, fall through, and a single
        // item may still be recorded as text or image.
        if (!paths.empty()) return makeFiles(std::move(paths));
    }

    // From here on data is fetched from item 0 alone, so a copy of several items that gave no
    // files is dropped.
    if (items->size() != 1) return std::nullopt;
    const auto& offered = items->front();

    std::optional<std::string> found;
    // The order of kText is the order of preference. A type that is unreadable or empty gives way
    // to the next.
    for (auto type : types::kText) {
        if (!contains(offered, type)) continue;
        auto bytes = pasteboard.data(0, std::string(type));
        if (!bytes || bytes->empty()) continue;
        auto raw = asText(*bytes);
        // X11 defines STRING as Latin-1, where the byte E9 is "é"; read as UTF-8 it would be
        // malformed.
        found = type == "STRING" ? text::latin1ToUtf8(raw) : text::validUtf8(raw);
        break;
    }

    bool hasPng = contains(offered, types::kPng), hasTiff = contains(offered, types::kTiff);
    // The text is read before any image because this choice depends on it; when the text wins, the
    // image data is not fetched.
    if (found && (hasPng || hasTiff) && shouldPreferTextOverImage(offered, *found)) return makeText(std::move(*found));

    if (hasPng) {
        auto png = pasteboard.data(0, std::string(types::kPng));
        // An empty or unreadable PNG is no refusal: the TIFF is tried next, then the text found
        // above.
        if (png && !png->empty()) return makeImage(std::move(*png), true);
    }
    if (hasTiff) {
        auto tiff = pasteboard.data(0, std::string(types::kTiff));
        if (tiff && !tiff->empty()) {
            // Too large a TIFF refuses the whole copy, even when text was found.
            if (tiff->size() > kMaxTiffBytes) return std::nullopt;
            // A larger TIFF, a null transcoder or a failed conversion all lead to the original
            // bytes being kept, marked as TIFF.
            if (tiff->size() <= kInlineTranscodeBytes && transcoder) {
                if (auto png = transcoder->tiffToPng(*tiff)) return makeImage(std::move(*png), true);
            }
            return makeImage(std::move(*tiff), false);
        }
    }
    if (found) return makeText(std::move(*found));
    return std::nullopt;
}

std::string fileURL(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> pathOfFileURL(std::string_view url) {
    auto lower = text::asciiLower(url.substr(0, std::min<std::size_t>(url.size(), 17)));
    std::string_view rest;
    if (lower.starts_with("file:///"))
        rest = url.substr(7);
    else if (lower.starts_with("file://localhost/"))
        rest = url.substr(16);
    else
        return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A percent sign without two hexadecimal digits after it stays as it is: "/100%" remains
        // "/100%", while "/a%20b" becomes "/a b".
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    // An escape can produce a null byte ("%00"), at which C file functions would end the path.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Works on the text alone, without touching the disk or resolving links: "/a/../b/" becomes
    // "/b/", and then "/b" once its last slash is dropped. The size test spares the root.
    auto normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// Precision grows with the unit: 12,345 gives "12 KB", 1,234,567 gives "1.2 MB" and 1,234,567,890
// gives "1.23 GB".
std::string byteCountText(std::size_t bytes) {
    char buffer[64];
    if (bytes == 0) return "Zero KB";
    if (bytes < 1000) {
        std::snprintf(buffer, sizeof buffer, "%zu byte%s", bytes, bytes == 1 ? "" : "s");
    } else if (bytes < 1'000'000) {
        std::snprintf(buffer, sizeof buffer, "%.0f KB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1'000'000'000) {
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return buffer;
}

}  // namespace clipboard
