#include "clipboard/LeadingSpace.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace clipboard {

namespace {

// Space separators, line and paragraph separators, tab to carriage return and next line.
bool isBlank(UChar32 c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Whether the grapheme cluster holding UTF-16 unit `unit` calls for a space after it: it
// does unless every code point in it is blank; a cluster that cannot be found does too.
bool clusterWantsSpace(const icu::UnicodeString& value, int32_t unit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return true;
    it->setText(value);
    int32_t end = it->following(unit);
    int32_t start = it->preceding(end);
    if (start == icu::BreakIterator::DONE || end == icu::BreakIterator::DONE || end - start < 1) return true;
    for (int32_t i = start; i < end;) {
        UChar32 c = value.char32At(i);
        if (!isBlank(c)) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

}  // namespace

std::string withLeadingSpace(std::string_view text, std::optional<std::string_view> value,
                             std::optional<Utf16Range> range) {
    std::string unchanged(text);
    if (text.empty()) return unchanged;
    UChar32 first = 0;
    int32_t i = 0;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), first);
    if (first >= 0 && isBlank(first)) return unchanged;
    if (!value || !range || range->location < 1) return unchanged;
    auto units = icu::UnicodeString::fromUTF8(icu::StringPiece(value->data(), static_cast<int32_t>(value->size())));
    if (units.length() < range->location) return unchanged;
    if (!clusterWantsSpace(units, static_cast<int32_t>(range->location - 1))) return unchanged;
    return " " + unchanged;
}

}  // namespace clipboard
