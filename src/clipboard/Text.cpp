/*
 * Cuts, repairs, converts, folds and trims text, with ICU supplying the Unicode rules. The
 * functions keep no state between calls. fold and containsFolded work as a pair: the caller folds
 * the needle once and can then test it against many texts, and both sides need the same folding to
 * match. Trimming returns views into the caller's text, which must outlive them.
 */
#include "clipboard/Text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace clipboard::text {

// Steps over count cluster boundaries and cuts at the last. For e, U+0301 and x (bytes 65 CC 81
// 78) a count of 1 stops at offset 3, so the accent stays with its letter. A text with fewer
// clusters runs into UBRK_DONE and comes back whole.
std::string prefixGraphemes(std::string_view text, std::size_t count) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (it) ubrk_close(it);
        if (ut) utext_close(ut);
        return std::string(text.substr(0, std::min(text.size(), count)));
    }
    ubrk_setUText(it, ut, &status);
    std::size_t end = text.size();
    std::int32_t pos = ubrk_first(it);
    for (std::size_t n = 0; n < count && pos != UBRK_DONE; ++n) pos = ubrk_next(it);
    // The UText indexes are the UTF-8 offsets themselves.
    if (pos != UBRK_DONE) end = static_cast<std::size_t>(pos);
    ubrk_close(it);
    utext_close(ut);
    return std::string(text.substr(0, end));
}

std::string validUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Moves on by at least one byte even when it reports an error, so the loop ends on any
        // input.
        U8_NEXT(s, i, length, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go in the lead byte and the low six in the trail byte: 0xE9 becomes
            // C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte sequences lie outside A to Z, so UTF-8 stays intact.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string fold(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLower(text);
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // The unsafe append below cannot encode a negative value, so invalid bytes fold to U+FFFD.
        if (c < 0) c = 0xFFFD;
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char buffer[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), n, f);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool containsFolded(std::string_view haystack, std::string_view foldedNeedle) {
    if (foldedNeedle.empty()) return true;
    // The length test holds for ASCII haystacks alone, because folding can lengthen other text:
    // U+023A takes 2 bytes and folds to U+2C65, which takes 3.
    if (haystack.size() < foldedNeedle.size() &&
        std::all_of(haystack.begin(), haystack.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return false;
    // Most texts are ASCII: compare without making a folded copy.
    bool ascii = std::all_of(foldedNeedle.begin(), foldedNeedle.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && std::all_of(haystack.begin(), haystack.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        auto it = std::search(haystack.begin(), haystack.end(), foldedNeedle.begin(), foldedNeedle.end(),
                              [&](char a, char b) { return lower(a) == b; });
        return it != haystack.end();
    }
    return fold(haystack).find(foldedNeedle) != std::string::npos;
}

std::string_view trimCodePoints(std::string_view text, bool (*isBlank)(std::int32_t codePoint)) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isBlank(c)) break;
        begin = next;
    }
    int32_t end = length;
    // For an all-blank text begin is already at length, so this loop is skipped and the result is
    // empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, 0, previous, c);
        if (c < 0 || !isBlank(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view trimWhitespace(std::string_view text) {
    // U+00A0 and U+3000 count as white space here; U+200B does not.
    return trimCodePoints(text, [](std::int32_t c) { return u_isUWhiteSpace(c) || c == '\n' || c == '\r'; });
}

}  // namespace clipboard::text
