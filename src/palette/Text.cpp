/*
 * Lowercases, trims and splits UTF-8 text with ICU, and compares texts without cutting through a
 * character. characterStarts() finds the byte offsets where characters begin; Characters stores
 * them beside the text, once as a list for indexing and once as flags for quick checks at an
 * offset. Searches look for bytes first and then use the flags to reject hits that begin or end
 * inside a character. ASCII text takes short paths that avoid ICU. The break iterator is the one
 * shared resource, kept per thread.
 */
#include "palette/Text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace palette::text {

namespace {

bool isAscii(std::string_view t) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
    // ASCII.
    for (char c : t)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::u16string toUtf16(std::string_view t) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A measuring call: with no buffer it only sets length and reports an overflow. That status
    // has to be cleared before the second call, because ICU functions return at once when handed a
    // failure.
    u_strFromUTF8WithSub(nullptr, 0, &length, t.data(), static_cast<int32_t>(t.size()), 0xFFFD, nullptr, &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, t.data(), static_cast<int32_t>(t.size()), 0xFFFD, nullptr,
                         &status);
    // The buffer has no room for a terminator, which ICU reports as a warning; U_SUCCESS accepts
    // warnings, so this still counts as success.
    return U_SUCCESS(status) ? out : std::u16string();
}

std::string toUtf8(const std::u16string& t) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Measured first and then written, with the status reset in between, as in toUtf16().
    u_strToUTF8(nullptr, 0, &length, t.data(), static_cast<int32_t>(t.size()), &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, nullptr, t.data(), static_cast<int32_t>(t.size()), &status);
    return U_SUCCESS(status) ? out : std::string();
}

// Runs an ICU string function that reports the length it needs, growing once.
template <class Fn>
std::u16string transform(const std::u16string& in, Fn fn) {
    // A little spare room, since lowercasing can lengthen a text; most results then need just one
    // call.
    std::u16string out(in.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = fn(out.data(), static_cast<int32_t>(out.size()), in, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow the function has returned the full length it needs, so the second call gets
        // exactly that much.
        out.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = fn(out.data(), length, in, status);
    }
    // A failed step hands back its input, so the caller carries on with the text as it was.
    if (U_FAILURE(status)) return in;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// One character break iterator per thread, opened once: opening one costs far more than a search.
UBreakIterator* characterBreaks() {
    // Closes the iterator when its thread ends. If opening fails, the pointer stays null and
    // characterStarts() falls back to code points.
    struct Holder {
        UBreakIterator* it = nullptr;
        Holder() {
            UErrorCode status = U_ZERO_ERROR;
            it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
            if (U_FAILURE(status)) it = nullptr;
        }
        ~Holder() {
            if (it) ubrk_close(it);
        }
    };
    // An iterator holds its text and position, so two threads could not use the same one at once.
    thread_local Holder holder;
    return holder.it;
}

// Byte offsets where characters start, and the end.
std::vector<std::uint32_t> characterStarts(std::string_view t) {
    std::vector<std::uint32_t> starts;
    starts.reserve(t.size() + 1);
    // Needs no iterator: "ab" followed by CR LF gives 0, 1, 2 and the end 4. An empty text gives
    // just the end, 0, and so counts no characters.
    if (isAscii(t)) {
        // CR LF is the one ASCII pair that forms a single character.
        for (std::size_t i = 0; i < t.size(); ++i)
            if (!(i > 0 && t[i] == '\n' && t[i - 1] == '\r')) starts.push_back(static_cast<std::uint32_t>(i));
        starts.push_back(static_cast<std::uint32_t>(t.size()));
        return starts;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Reads the UTF-8 bytes in place, so t must stay alive until the iterator has been detached
    // below.
    UText* ut = utext_openUTF8(nullptr, t.data(), static_cast<int64_t>(t.size()), &status);
    UBreakIterator* it = characterBreaks();
    if (it && U_SUCCESS(status)) ubrk_setUText(it, ut, &status);
    if (!it || U_FAILURE(status)) {
        // No break rules: one character per code point.
        int32_t i = 0, n = static_cast<int32_t>(t.size());
        while (i < n) {
            starts.push_back(static_cast<std::uint32_t>(i));
            U8_FWD_1(t.data(), i, n);
        }
    } else {
        // The UText indexes are the UTF-8 offsets themselves.
        for (int32_t pos = ubrk_first(it); pos != UBRK_DONE && static_cast<std::size_t>(pos) < t.size();
             pos = ubrk_next(it))
            starts.push_back(static_cast<std::uint32_t>(pos));
        // Detach the shared iterator from a text that is about to go.
        UErrorCode ignored = U_ZERO_ERROR;
        ubrk_setText(it, u"", 0, &ignored);
    }
    if (ut) utext_close(ut);
    starts.push_back(static_cast<std::uint32_t>(t.size()));
    return starts;
}

// Negative for an empty piece and, through U8_NEXT, for malformed bytes; callers test for c >= 0
// before asking ICU about a property.
UChar32 firstCodePoint(std::string_view character) {
    if (character.empty()) return -1;
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(character.data(), i, static_cast<int32_t>(character.size()), c);
    return c;
}

}  // namespace

std::string lower(std::string_view t) {
    // ASCII is already in composed form, so changing A to Z gives the same result as the long way
    // round.
    if (isAscii(t)) {
        std::string out(t);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Lowercase first, compose last, so that the result is in composed form: "E" with a combining
    // acute becomes "e" with the accent, then the single "é".
    auto lowered = transform(toUtf16(t), [](char16_t* dest, int32_t cap, const std::u16string& in, UErrorCode& s) {
        return u_strToLower(dest, cap, in.data(), static_cast<int32_t>(in.size()), "", &s);
    });
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_SUCCESS(status))
        lowered = transform(lowered, [nfc](char16_t* dest, int32_t cap, const std::u16string& in, UErrorCode& s) {
            return unorm2_normalize(nfc, in.data(), static_cast<int32_t>(in.size()), dest, cap, &s);
        });
    return toUtf8(lowered);
}

std::string_view trim(std::string_view t) {
    // Tells whether the code point at i is white space and sets next to the offset just after it.
    // Malformed bytes are not blank, so trimming stops at them.
    auto blankAt = [&](int32_t i, int32_t& next) {
        UChar32 c;
        next = i;
        U8_NEXT(t.data(), next, static_cast<int32_t>(t.size()), c);
        return c >= 0 && u_isUWhiteSpace(c);
    };
    int32_t n = static_cast<int32_t>(t.size());
    int32_t first = 0, next = 0;
    while (first < n && blankAt(first, next)) first = next;
    int32_t last = n;
    // Walks back by whole code points, never past first. " ab " has first = 1 and last = 3, which
    // leaves the two bytes "ab"; an all-blank text ends with first equal to last and gives an
    // empty view.
    while (last > first) {
        int32_t start = last;
        U8_BACK_1(reinterpret_cast<const uint8_t*>(t.data()), first, start);
        if (!blankAt(start, next)) break;
        last = start;
    }
    return t.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

std::vector<std::string_view> splitWords(std::string_view t, std::string_view alsoSeparating) {
    std::vector<std::string_view> words;
    int32_t n = static_cast<int32_t>(t.size());
    int32_t i = 0, from = 0;
    // Adds the bytes from `from` up to end, or nothing when two separators touch. With "," also
    // separating, "a, b" flushes "a", then an empty piece that is dropped, then "b".
    auto flush = [&](int32_t end) {
        if (end > from) words.push_back(t.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from)));
    };
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(t.data(), i, n, c);
        // The extra separators are compared as single bytes, so a code point from 0x80 up must not
        // reach the cast to char.
        bool separates = c >= 0 && (u_isUWhiteSpace(c) || (c < 0x80 && alsoSeparating.find(static_cast<char>(c)) !=
                                                                         std::string_view::npos));
        if (separates) {
            flush(start);
            from = i;
        }
    }
    flush(n);
    return words;
}

std::size_t characterCount(std::string_view t) { return characterStarts(t).size() - 1; }

bool isWhitespace(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && u_isUWhiteSpace(c);
}

// The numeric type takes in more than decimal digits: "½" counts as a number too.
bool isLetterOrNumber(std::string_view character) {
    UChar32 c = firstCodePoint(character);
    return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

// starts_ is computed from text_, not from the moved-out parameter, so text_ must stay declared
// before starts_ in the class.
Characters::Characters(std::string text) : text_(std::move(text)), starts_(characterStarts(text_)) {
    // One flag more than there are bytes: the end offset is flagged as well, so a match may finish
    // there.
    boundary_.assign(text_.size() + 1, 0);
    for (auto s : starts_) boundary_[s] = 1;
    everyByte_ = starts_.size() == text_.size() + 1;
}

// Takes character indexes, last excluded, and reuses the known boundaries instead of running the
// break rules again. With "aéb" the starts are 0, 1, 3, 4; slice(1, 3) copies bytes 1 to 4 and
// shifts the starts to 0, 2, 3.
Characters Characters::slice(std::size_t first, std::size_t last) const {
    Characters piece;
    std::uint32_t from = starts_[first], to = starts_[last];
    piece.text_ = text_.substr(from, to - from);
    // A default Characters already holds the start 0, which would otherwise appear twice.
    piece.starts_.clear();
    for (std::size_t i = first; i <= last; ++i) piece.starts_.push_back(starts_[i] - from);
    piece.boundary_.assign(piece.text_.size() + 1, 0);
    for (auto s : piece.starts_) piece.boundary_[s] = 1;
    piece.everyByte_ = piece.starts_.size() == piece.text_.size() + 1;
    return piece;
}

bool Characters::matchesAt(const Characters& needle, std::size_t offset) const {
    std::size_t n = needle.text_.size();
    // Must come before the first byte is read, since offset may leave too little text. An empty
    // needle passes every test and matches.
    if (offset + n > text_.size()) return false;
    // Most places differ in their first byte: no call to compare the rest.
    if (n > 0 && text_[offset] != needle.text_[0]) return false;
    if (std::string_view(text_).substr(offset, n) != needle.text_) return false;
    // With one byte per character on both sides, equal bytes are enough. Otherwise "x" would match
    // the front of "x" with a combining accent; the flags differ after the "x" and reject it.
    if (everyByte_ && needle.everyByte_) return true;
    // The same bytes must also be the same characters: no match inside one of ours.
    for (std::size_t i = 0; i <= n; ++i)
        if (isStart(offset + i) != needle.isStart(i)) return false;
    return true;
}

bool Characters::contains(const Characters& needle) const {
    if (needle.empty()) return true;
    std::string_view hay(text_);
    // Moves on by one byte after a rejected hit, so overlapping places are tried too.
    for (auto at = hay.find(needle.text_); at != std::string_view::npos; at = hay.find(needle.text_, at + 1))
        if (matchesAt(needle, at)) return true;
    return false;
}

// Taking the earliest place for each character is enough, as it leaves the most text for the rest.
// "stgs" is found in "settings" at 0, 2, 6 and 7; an empty needle is always found.
bool Characters::containsInOrder(const Characters& needle) const {
    // Each character of the needle is searched for by its bytes from where the last one ended;
    // a find counts where those bytes are one whole character of ours.
    std::string_view hay(text_);
    std::size_t from = 0;
    for (std::size_t k = 0; k < needle.count(); ++k) {
        auto wanted = needle.at(k);
        for (;;) {
            auto at = hay.find(wanted, from);
            if (at == std::string_view::npos) return false;
            if (isCharacter(at, wanted.size())) {
                from = at + wanted.size();
                break;
            }
            from = at + 1;
        }
    }
    return true;
}

bool Characters::isCharacter(std::size_t offset, std::size_t length) const {
    // When every byte is a character, only a length of 1 can fit. Otherwise both ends must be
    // boundaries with none between, so two adjacent characters do not pass as one.
    if (everyByte_) return length == 1;
    if (!isStart(offset) || !isStart(offset + length)) return false;
    for (std::size_t i = 1; i < length; ++i)
        if (isStart(offset + i)) return false;
    return true;
}

}  // namespace palette::text
